// The editor's update gates: job freeze, standalone operations and
// window-owner mutations.
#include <map>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "vexlo/update_safety/editor_update_gates.h"

namespace vexlo::update_safety {
namespace {

struct Job {
  std::string phase;
  bool busy = false;
  bool admission_busy = false;
};

NleJobWalk walk_of(const std::map<std::string, Job>& jobs) {
  return [&jobs](const std::function<bool(const NleJobView&)>& visit) {
    for (const auto& [id, job] : jobs)
      if (!visit(NleJobView{id, job.phase, job.busy, job.admission_busy})) return;
  };
}

std::string text_of(const CodeResult<NleJobsFreeze>& r) { return r.ok() ? "ok" : r.error(); }

TEST(JobUpdateGate, FreezeRules) {
  JobUpdateGate gate;
  std::map<std::string, Job> jobs;
  {
    auto freeze = gate.freeze_nle_jobs_for_update(walk_of(jobs), nullptr);
    ASSERT_TRUE(freeze.ok());
    EXPECT_EQ(freeze->generation(), 1u);
    EXPECT_EQ(gate.frozen(), std::optional<std::uint64_t>(1));
    EXPECT_EQ(text_of(gate.freeze_nle_jobs_for_update(walk_of(jobs), nullptr)), "NLE_UPDATE_JOBS_ALREADY_FROZEN");
  }
  EXPECT_FALSE(gate.frozen().has_value());  // ending the freeze lifts it

  struct Case {
    std::map<std::string, Job> jobs;
    const char* result;
  };
  const Case cases[] = {
      {{{"a", {"completed"}}, {"b", {"failed"}}, {"c", {"cancelled"}}}, "ok"},
      {{{"a", {"completed", true, false}}}, "NLE_UPDATE_JOBS_BUSY"},
      {{{"a", {"completed", false, true}}}, "NLE_UPDATE_JOBS_BUSY"},
      {{{"a", {"running"}}}, "NLE_UPDATE_JOBS_BUSY"},
      {{{"a", {"Completed"}}}, "NLE_UPDATE_JOBS_BUSY"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(gate.freeze_nle_jobs_for_update(walk_of(c.jobs), nullptr)), c.result);

  gate.set_preflight_busy(1);
  EXPECT_EQ(text_of(gate.freeze_nle_jobs_for_update(walk_of(jobs), nullptr)), "NLE_UPDATE_JOBS_PREFLIGHT_BUSY");
  gate.set_preflight_busy(0);
  gate.set_generation_counter_for_test(UINT64_MAX);
  EXPECT_EQ(text_of(gate.freeze_nle_jobs_for_update(walk_of(jobs), nullptr)), "NLE_UPDATE_JOBS_GENERATION_EXHAUSTED");
}

TEST(JobUpdateGate, FailedGenerationCheckEndsTheFreeze) {
  JobUpdateGate gate;
  std::map<std::string, Job> jobs{{"j1", {"completed"}}};
  auto failed = gate.freeze_nle_jobs_for_update(
      walk_of(jobs), [](std::uint64_t) -> Result<void, std::string> { return std::string("NLE_UPDATE_JOBS_STALE_GENERATION"); });
  EXPECT_EQ(text_of(failed), "NLE_UPDATE_JOBS_STALE_GENERATION");
  EXPECT_FALSE(gate.frozen().has_value());
  auto ok = gate.freeze_nle_jobs_for_update(walk_of(jobs), [](std::uint64_t g) -> Result<void, std::string> {
    if (g != 2) return std::string("wrong generation");
    return {};
  });
  ASSERT_TRUE(ok.ok());
  ASSERT_EQ(ok->jobs().size(), 1u);
  EXPECT_EQ(ok->jobs()[0].id, "j1");
}

TEST(StandaloneGate, AdmissionsAndPanics) {
  StandaloneGate gate;
  {
    auto guard = gate.begin_nle_standalone_operation();
    ASSERT_TRUE(guard.ok());
    EXPECT_EQ(gate.count(), 1u);
  }
  EXPECT_EQ(gate.count(), 0u);
  gate.set_frozen(true);
  EXPECT_EQ(gate.begin_nle_standalone_operation().error(), "NLE_UPDATE_STANDALONE_FROZEN");
  gate.set_frozen(false);
  try {
    auto guard = gate.begin_nle_standalone_operation();
    throw std::runtime_error("editor operation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(gate.panicked());
  EXPECT_EQ(gate.count(), 0u);
  gate.set_count_for_test(UINT64_MAX);
  EXPECT_EQ(gate.begin_nle_standalone_operation().error(), "NLE_UPDATE_STANDALONE_OPERATIONS_EXHAUSTED");
}

TEST(WindowOwnerGate, FrozenRefusalsAndInterruptedMutations) {
  WindowOwnerGate gate;
  {
    auto guard = gate.begin_nle_window_owner_mutation();
    ASSERT_TRUE(guard.ok());
    guard->mark_done();
  }
  EXPECT_FALSE(gate.interrupted());
  { auto guard = gate.begin_nle_window_owner_mutation(); }
  EXPECT_TRUE(gate.interrupted());
  EXPECT_EQ(gate.count(), 0u);

  gate.set_frozen(3);
  EXPECT_EQ(gate.begin_nle_window_owner_mutation().error(), "NLE_UPDATE_WINDOW_OWNER_FROZEN");
  EXPECT_TRUE(gate.changed_while_frozen());
  gate.set_frozen(0);
  gate.set_count_for_test(UINT64_MAX);
  EXPECT_EQ(gate.begin_nle_window_owner_mutation().error(), "NLE_UPDATE_WINDOW_OWNER_MUTATIONS_EXHAUSTED");
}

TEST(WindowOwnerGate, DoneButUnwindingStillCountsAsInterrupted) {
  WindowOwnerGate gate;
  try {
    auto guard = gate.begin_nle_window_owner_mutation();
    guard->mark_done();
    throw std::runtime_error("late failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(gate.interrupted());
}

}  // namespace
}  // namespace vexlo::update_safety
