// The install preflight runs its steps in order, stops at the first error
// and drops what it held, last first.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vexlo/update_safety/editor_install_steps.h"
#include "vexlo/update_safety/install_preflight.h"

namespace vexlo::update_safety {
namespace {

// Outlives the holds that write to it: they keep a reference and add their last line from the
// destructor.
struct Log {
  std::vector<std::string> lines;
};

// Writes one line when it comes into being and one when it is destroyed, so the log shows the
// order of acquiring and releasing. An empty after or before string lets that check pass; any
// other string becomes its error code.
class LoggedHold final : public InstallHold {
 public:
  LoggedHold(Log& log, std::string name, std::string after, std::string before)
      : log_(log), name_(std::move(name)), after_(std::move(after)), before_(std::move(before)) {
    log_.lines.push_back("hold " + name_);
  }
  ~LoggedHold() override { log_.lines.push_back("drop " + name_); }
  Result<void> check_after_preflight() override {
    if (!after_.empty()) return code_only(after_);
    return {};
  }
  Result<void> check_before_install() override {
    if (!before_.empty()) return code_only(before_);
    return {};
  }

 private:
  Log& log_;
  std::string name_, after_, before_;
};

// Builds a step that does nothing until the preflight calls it. With fails set it returns the
// error before creating a hold, so a refused step leaves no line in the log. The strings are
// captured by value because the call comes later; the log is captured by reference.
InstallStep step(Log& log, std::string name, std::string fails = "", std::string after = "",
                 std::string before = "") {
  return [&log, name, fails, after, before]() -> Result<std::unique_ptr<InstallHold>> {
    if (!fails.empty()) return code_only(fails);
    return std::unique_ptr<InstallHold>(std::make_unique<LoggedHold>(log, name, after, before));
  };
}

TEST(InstallPreflight, HoldsInOrderAndDropsLastFirst) {
  Log log;
  {
    // Only the check before the install is set to fail, so the preflight itself succeeds and both
    // holds stay alive.
    auto held = run_install_preflight({step(log, "windows"), step(log, "document", "", "", "CHANGED")});
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(held->size(), 2u);
    // A failed check does not drop the holds, so it can be asked again on the next line with the
    // same answer.
    ASSERT_FALSE(held->check_before_install().ok());
    EXPECT_EQ(text_of_error(held->check_before_install().error()), "CHANGED");
  }
  // The block above has ended, so the holds are gone and their drop lines are in the log.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"hold windows", "hold document", "drop document", "drop windows"}));
}

TEST(InstallPreflight, FirstErrorEndsItAndReleasesWhatItHeld) {
  // In the first row b refuses, so a is released and c is never called. In the second row all
  // three steps hold before b's later check fails: "hold c" stands before any drop, which shows
  // that those checks run only after the last step.
  const struct {
    std::vector<std::string> fails, after;
    std::string error;
    std::vector<std::string> log;
  } rows[] = {
      {{"", "BUSY", ""}, {"", "", ""}, "BUSY", {"hold a", "drop a"}},
      {{"", "", ""}, {"", "STALE", ""}, "STALE", {"hold a", "hold b", "hold c", "drop c", "drop b", "drop a"}},
  };
  for (const auto& row : rows) {
    Log log;
    const char* names[] = {"a", "b", "c"};
    std::vector<InstallStep> steps;
    for (int i = 0; i < 3; ++i) steps.push_back(step(log, names[i], row.fails[i], row.after[i]));
    auto held = run_install_preflight(steps);
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(text_of_error(held.error()), row.error);
    // The failed result is still in scope here, so the drop lines prove that the holds were
    // released before the preflight returned.
    EXPECT_EQ(log.lines, row.log);
  }
}

TEST(InstallPreflight, EditorStandaloneAndJobSteps) {
  auto standalone = std::make_shared<StandaloneGate>();
  auto jobs = std::make_shared<JobUpdateGate>();
  std::map<std::string, std::string> table = {{"j1", "completed"}};
  // The gate reads the table through this visitor, which refers to the map itself, so a later
  // change to the map is visible to the next check. The walk stops as soon as the visitor returns
  // false.
  jobs->attach_job_table([&table](const std::function<bool(const JobView&)>& visit) {
    for (const auto& [id, phase] : table)
      if (!visit(JobView{id, phase, false, false})) return;
  });
  // The order matters to the first case below: the standalone step refuses, so the jobs step must
  // not have frozen anything.
  const std::vector<InstallStep> steps = {standalone_inventory_step(standalone), jobs_inventory_step(jobs)};

  {
    // The operation counts as running for as long as this value lives, so the end of the block
    // ends it and lets the second preflight pass.
    auto running = standalone->begin_nle_standalone_operation();
    ASSERT_TRUE(running.ok());
    auto refused = run_install_preflight(steps);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(text_of_error(refused.error()), "NLE_UPDATE_STANDALONE_BUSY");
    EXPECT_FALSE(jobs->frozen().has_value());
  }

  {
    auto held = run_install_preflight(steps);
    ASSERT_TRUE(held.ok()) << text_of_error(held.error());
    // While the preflight's holds live, both gates refuse new work, each with its own code.
    EXPECT_EQ(text_of_error(standalone->begin_nle_standalone_operation().error()), "NLE_UPDATE_STANDALONE_FROZEN");
    EXPECT_EQ(text_of_error(jobs->insert_unless_frozen([] {}).error()), "NLE_UPDATE_JOBS_FROZEN");
    EXPECT_TRUE(held->check_before_install().ok());
    // Writing to the map directly goes around insert_unless_frozen. The inventory held one job and
    // the table now has two, so the same check that passed a line earlier reports a change.
    table["j2"] = "completed";  // a job that appeared behind the freeze
    EXPECT_EQ(text_of_error(held->check_before_install().error()), "NLE_UPDATE_JOBS_CHANGED");
  }
  // Dropping the holds lifted both freezes, even though the last check had failed.
  EXPECT_TRUE(standalone->begin_nle_standalone_operation().ok());
  EXPECT_FALSE(jobs->frozen().has_value());
}

}  // namespace
}  // namespace vexlo::update_safety
