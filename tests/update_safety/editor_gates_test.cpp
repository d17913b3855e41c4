// The editor's update gates: job freeze, standalone operations and
// window-owner mutations.
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "vexlo/update_safety/editor_update_gates.h"

namespace vexlo::update_safety {
namespace {

// One row of the job table the gate looks at. The two flags default to false, so a case such as
// {"running"} tests the phase alone.
struct Job {
  std::string phase;
  bool busy = false;
  bool admission_busy = false;
};

// The walk holds a reference to the map, not a copy. The map must therefore outlive the gate's use
// of the walk, and a change made after attaching is seen by the next walk, which the change tests
// below depend on.
JobWalk walk_of(const std::map<std::string, Job>& jobs) {
  return [&jobs](const std::function<bool(const JobView&)>& visit) {
    // std::map iterates in key order, so jobs are visited sorted by id. A visitor that returns
    // false ends the walk early.
    for (const auto& [id, job] : jobs)
      if (!visit(JobView{id, job.phase, job.busy, job.admission_busy})) return;
  };
}

template <class T>
std::string text_of(const Result<T>& r) {
  return r.ok() ? "ok" : text_of_error(r.error());
}

TEST(JobUpdateGate, FreezeRules) {
  JobUpdateGate gate;
  std::map<std::string, Job> jobs;
  gate.attach_job_table(walk_of(jobs));
  {
    // The freeze lasts as long as this object, so the inner block decides when it ends.
    auto freeze = gate.freeze_nle_jobs_for_update();
    ASSERT_TRUE(freeze.ok());
    EXPECT_EQ(freeze->generation(), 1u);
    EXPECT_EQ(gate.frozen(), std::optional<std::uint64_t>(1));
    // A second freeze is refused while the first is held, even though the job table is empty.
    EXPECT_EQ(text_of(gate.freeze_nle_jobs_for_update()), "NLE_UPDATE_JOBS_ALREADY_FROZEN");
    // Nothing starts while frozen, and a refused insertion never runs.
    EXPECT_EQ(text_of(gate.begin_job_admission()), "NLE_UPDATE_JOBS_FROZEN");
    // The flag shows that the refusal comes before the callback is run, not after it.
    bool inserted = false;
    EXPECT_EQ(text_of(gate.insert_unless_frozen([&] { inserted = true; })), "NLE_UPDATE_JOBS_FROZEN");
    EXPECT_FALSE(inserted);
  }
  EXPECT_FALSE(gate.frozen().has_value());  // ending the freeze lifts it

  struct Case {
    std::map<std::string, Job> jobs;
    const char* result;
  };
  // Only the exact phases completed, failed and cancelled count as finished: "Completed" with a
  // capital is busy. Either flag alone also makes a job busy, even when its phase is completed.
  const Case cases[] = {
      {{{"a", {"completed"}}, {"b", {"failed"}}, {"c", {"cancelled"}}}, "ok"},
      {{{"a", {"completed", true, false}}}, "NLE_UPDATE_JOBS_BUSY"},
      {{{"a", {"completed", false, true}}}, "NLE_UPDATE_JOBS_BUSY"},
      {{{"a", {"running"}}}, "NLE_UPDATE_JOBS_BUSY"},
      {{{"a", {"Completed"}}}, "NLE_UPDATE_JOBS_BUSY"},
  };
  // The freeze of an accepted case is a temporary that ends with its own statement, so the next
  // round isn't refused as already frozen.
  for (const Case& c : cases) {
    gate.attach_job_table(walk_of(c.jobs));
    EXPECT_EQ(text_of(gate.freeze_nle_jobs_for_update()), c.result);
  }
  gate.attach_job_table(nullptr);  // no table reads as no jobs
  EXPECT_EQ(text_of(gate.freeze_nle_jobs_for_update()), "ok");

  // A start in progress blocks the freeze with its own code, different from that of a busy job. It
  // has to be ended by an explicit call, as no guard object does it here.
  ASSERT_TRUE(gate.begin_job_admission().ok());
  EXPECT_EQ(text_of(gate.freeze_nle_jobs_for_update()), "NLE_UPDATE_JOBS_PREFLIGHT_BUSY");
  gate.end_job_admission();
  gate.set_admissions_for_test(UINT64_MAX);
  EXPECT_EQ(text_of(gate.begin_job_admission()), "NLE_UPDATE_JOBS_PREFLIGHT_EXHAUSTED");
  // The admission count must go back to 0 first, or the freeze would be refused for a start in
  // progress before the spent generation counter could show.
  gate.set_admissions_for_test(0);
  gate.set_generation_counter_for_test(UINT64_MAX);
  EXPECT_EQ(text_of(gate.freeze_nle_jobs_for_update()), "NLE_UPDATE_JOBS_GENERATION_EXHAUSTED");
}

TEST(JobUpdateGate, CheckSeesEveryChangeSinceTheFreeze) {
  struct Case {
    const char* change;
    std::function<void(std::map<std::string, Job>&, JobUpdateGate&)> apply;
    const char* result;
  };
  // In "job replaced" the table still holds two jobs, so a check that only compared the number of
  // jobs would miss it. A start in progress is reported as a stale generation and not as a change,
  // because the table itself is the same.
  const Case cases[] = {
      {"none", [](auto&, auto&) {}, "ok"},
      {"job added", [](auto& j, auto&) { j["c"] = {"completed"}; }, "NLE_UPDATE_JOBS_CHANGED"},
      {"job removed", [](auto& j, auto&) { j.erase("a"); }, "NLE_UPDATE_JOBS_CHANGED"},
      {"job replaced", [](auto& j, auto&) { j.erase("b"); j["b2"] = {"completed"}; }, "NLE_UPDATE_JOBS_CHANGED"},
      {"job running again", [](auto& j, auto&) { j["b"].phase = "queued"; }, "NLE_UPDATE_JOBS_CHANGED"},
      {"child recorded", [](auto& j, auto&) { j["a"].busy = true; }, "NLE_UPDATE_JOBS_CHANGED"},
      {"start in progress", [](auto&, auto& g) { g.set_admissions_for_test(1); }, "NLE_UPDATE_JOBS_STALE_GENERATION"},
  };
  // Gate, table and freeze are new in each round. The freeze is declared last and so is destroyed
  // first, while the gate it belongs to still exists.
  for (const Case& c : cases) {
    JobUpdateGate gate;
    std::map<std::string, Job> jobs{{"a", {"completed"}}, {"b", {"failed"}}};
    gate.attach_job_table(walk_of(jobs));
    auto freeze = gate.freeze_nle_jobs_for_update();
    ASSERT_TRUE(freeze.ok()) << c.change;
    ASSERT_EQ(freeze->jobs().size(), 2u);
    EXPECT_EQ(freeze->jobs()[0].id, "a");
    // Changes the same map the attached walk refers to, so the check on the next line compares the
    // jobs recorded by the freeze with the altered table.
    c.apply(jobs, gate);
    EXPECT_EQ(text_of(gate.check_jobs_update_generation(*freeze)), c.result) << c.change;
  }

  // A released hold, or one of an earlier freeze, is stale.
  JobUpdateGate gate;
  {
    auto freeze = gate.freeze_nle_jobs_for_update();
    ASSERT_TRUE(freeze.ok());
    // Moving hands the hold over: the moved-from object no longer passes the check, while the new
    // one does and keeps the freeze in place until the block ends.
    JobsFreeze moved(std::move(*freeze));
    EXPECT_EQ(text_of(gate.check_jobs_update_generation(*freeze)), "NLE_UPDATE_JOBS_STALE_GENERATION");
    EXPECT_EQ(text_of(gate.check_jobs_update_generation(moved)), "ok");
  }
  auto next = gate.freeze_nle_jobs_for_update();
  ASSERT_TRUE(next.ok());
  // Generation 1 isn't used again after its release, which is how a hold from an earlier freeze
  // can be told apart.
  EXPECT_EQ(next->generation(), 2u);
}

TEST(JobUpdateGate, FailedCheckEndsTheFreeze) {
  // A table that changes between the freeze's walk and its own check (a job
  // that only shows up the second time) fails the freeze, which then ends.
  JobUpdateGate gate;
  // Counts the walks so that the first shows an empty table and the second a job named "late".
  // That job is completed, so the freeze fails because the table changed and not because a job is
  // busy.
  int walks = 0;
  gate.attach_job_table([&](const std::function<bool(const JobView&)>& visit) {
    if (++walks == 2) visit(JobView{"late", "completed", false, false});
  });
  EXPECT_EQ(text_of(gate.freeze_nle_jobs_for_update()), "NLE_UPDATE_JOBS_CHANGED");
  EXPECT_FALSE(gate.frozen().has_value());
  // The refused freeze must not leave the gate shut, or no job could start afterwards.
  EXPECT_TRUE(gate.begin_job_admission().ok());
}

TEST(StandaloneGate, AdmissionsAndPanics) {
  StandaloneGate gate;
  {
    auto guard = gate.begin_nle_standalone_operation();
    ASSERT_TRUE(guard.ok());
    EXPECT_EQ(gate.count(), 1u);
  }
  EXPECT_EQ(gate.count(), 0u);
  // A successful freeze yields a plain generation number here, not an object that releases itself,
  // so it stays in force until the explicit release below.
  auto frozen = gate.prepare_update_standalone_inventory();
  ASSERT_TRUE(frozen.ok());
  EXPECT_EQ(text_of_error(gate.begin_nle_standalone_operation().error()), "NLE_UPDATE_STANDALONE_FROZEN");
  EXPECT_EQ(text_of_error(gate.prepare_update_standalone_inventory().error()), "NLE_UPDATE_STANDALONE_ALREADY_FROZEN");
  EXPECT_TRUE(gate.check_standalone_update_generation(*frozen).ok());
  EXPECT_EQ(text_of_error(gate.check_standalone_update_generation(*frozen + 1).error()),
            "NLE_UPDATE_STANDALONE_STALE_GENERATION");
  // A release with the wrong generation is refused and leaves the freeze standing, as the correct
  // release after it still succeeds.
  EXPECT_EQ(text_of_error(gate.release_update_standalone_inventory(*frozen + 1).error()),
            "NLE_UPDATE_STANDALONE_STALE_GENERATION");
  EXPECT_TRUE(gate.release_update_standalone_inventory(*frozen).ok());
  EXPECT_EQ(text_of_error(gate.check_standalone_update_generation(*frozen).error()),
            "NLE_UPDATE_STANDALONE_STALE_GENERATION");
  {
    auto running = gate.begin_nle_standalone_operation();
    ASSERT_TRUE(running.ok());
    EXPECT_EQ(text_of_error(gate.prepare_update_standalone_inventory().error()), "NLE_UPDATE_STANDALONE_BUSY");
  }
  gate.set_generation_counter_for_test(UINT64_MAX);
  EXPECT_EQ(text_of_error(gate.prepare_update_standalone_inventory().error()),
            "NLE_UPDATE_STANDALONE_GENERATION_EXHAUSTED");
  gate.set_generation_counter_for_test(0);
  try {
    // The guard is destroyed while the exception unwinds the block. The gate notes this as a panic
    // but still lowers the count, so the refusal further down comes from the panic and not from a
    // running operation.
    auto guard = gate.begin_nle_standalone_operation();
    throw std::runtime_error("editor operation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(gate.panicked());
  EXPECT_EQ(gate.count(), 0u);
  // An operation that ended by unwinding keeps the update out.
  EXPECT_EQ(text_of_error(gate.prepare_update_standalone_inventory().error()), "NLE_UPDATE_STANDALONE_BUSY");
  gate.set_count_for_test(UINT64_MAX);
  EXPECT_EQ(text_of_error(gate.begin_nle_standalone_operation().error()), "NLE_UPDATE_STANDALONE_OPERATIONS_EXHAUSTED");
}

TEST(StandaloneGate, AnErrorResultKeepsFreezesOutButAdmitsOperations) {
  StandaloneGate gate;
  {
    auto guard = gate.begin_nle_standalone_operation();
    ASSERT_TRUE(guard.ok());
    guard->mark_standalone_operation_failed();
  }
  EXPECT_EQ(gate.count(), 0u);
  // The second round shows that the failure is lasting: the operation admitted in the first round
  // has ended normally by then, yet a freeze is still refused. The freeze is tried before the new
  // operation opens, so the refusal can't be due to that one running.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(text_of_error(gate.prepare_update_standalone_inventory().error()), "NLE_UPDATE_STANDALONE_BUSY");
    auto later = gate.begin_nle_standalone_operation();
    EXPECT_TRUE(later.ok());
  }
}

TEST(WindowOwnerGate, FrozenRefusalsAndInterruptedMutations) {
  WindowOwnerGate gate;
  {
    auto guard = gate.begin_nle_window_owner_mutation();
    ASSERT_TRUE(guard.ok());
    // Without this call a guard that ends counts as an interrupted mutation, as the guard in the
    // next block shows.
    guard->mark_done();
  }
  EXPECT_FALSE(gate.interrupted());
  { auto guard = gate.begin_nle_window_owner_mutation(); }
  EXPECT_TRUE(gate.interrupted());
  EXPECT_EQ(gate.count(), 0u);

  gate.set_frozen(3);
  EXPECT_EQ(text_of_error(gate.begin_nle_window_owner_mutation().error()), "NLE_UPDATE_WINDOW_OWNER_FROZEN");
  // Even a refused attempt is remembered as a change during the freeze.
  EXPECT_TRUE(gate.changed_while_frozen());
  // Zero lifts the freeze, so the next refusal can only come from the full counter.
  gate.set_frozen(0);
  gate.set_count_for_test(UINT64_MAX);
  EXPECT_EQ(text_of_error(gate.begin_nle_window_owner_mutation().error()),
            "NLE_UPDATE_WINDOW_OWNER_MUTATIONS_EXHAUSTED");
}

TEST(WindowOwnerGate, DoneButUnwindingStillCountsAsInterrupted) {
  WindowOwnerGate gate;
  try {
    auto guard = gate.begin_nle_window_owner_mutation();
    // Being marked done isn't enough: the guard still ends during unwinding, and that alone makes
    // the gate report an interruption.
    guard->mark_done();
    throw std::runtime_error("late failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(gate.interrupted());
}

}  // namespace
}  // namespace vexlo::update_safety
