// Ending guarded steps, and the check of a held preferences file, on real files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "vexlo/core/io_error.h"
#include "vexlo/update_safety/guarded_step.h"

namespace vexlo::update_safety {
namespace {

using testing::Populated;
using testing::take;

std::string text(const Result<void>& o) { return o.ok() ? "ok" : text_of_error(o.error()); }

// Hands back a lease that is already started, since finishing an unstarted one fails with
// CleanupNotConfirmed. It holds a named resource without an owner's witness.
UpdateLease started(const UpdateSafety& safety) {
  UpdateLease lease = take(safety.begin_witnessed_update_lease(std::nullopt, OwnedResource("/cfg/settings.json.tmp", 0),
                                                               "preferences persistence"));
  EXPECT_TRUE(run_under_update_lease(lease).ok());
  return lease;
}

// What decides whether the lease goes away is the cleanup, not the success of the step. Success
// and a plain failure both end with no lease left; only a failure that also reports a leftover
// temporary keeps it.
TEST(GuardedStep, Outcomes) {
  Populated p;
  EXPECT_EQ(text(finish_guarded_step(started(p.safety), GuardedStepOutcome::success())), "ok");
  EXPECT_EQ(take(p.safety.counts()).leases, 0u);

  // The step's own error comes back unchanged, and the lease is completed all the same, because a
  // full disk with nothing left behind needs no recovery.
  const Error disk_full = io::from_errno(ENOSPC);
  EXPECT_EQ(text(finish_guarded_step(started(p.safety), GuardedStepOutcome::failure(disk_full))), disk_full.message);
  EXPECT_EQ(take(p.safety.counts()).leases, 0u);

  // The temporary stayed: the lease stays registered so no update can begin.
  const auto stray = GuardedStepOutcome::failure(disk_full, GuardedStepCleanup{"/cfg/.settings.tmp", "unlink failed"});
  // Both messages are kept, the step's error first and the cleanup's detail last, joined by a
  // semicolon.
  EXPECT_EQ(text(finish_guarded_step(started(p.safety), stray)),
            disk_full.message + "; owned temporary cleanup requires recovery: unlink failed");
  EXPECT_EQ(take(p.safety.counts()).abandoned_leases, 1u);
  // The abandoned lease counts as running work, so the registry refuses the preparation.
  EXPECT_EQ(testing::text_of(p.begin()), "ResourceBusy");
}

TEST(GuardedStep, CompletionFailuresAreReportedAfterTheStepsOwn) {
  Populated p;
  // An unstarted lease cannot be completed: the completion's own failure.
  UpdateLease unstarted = take(p.safety.begin_update_lease(TaskKind::Sidecar, "preferences mutation"));
  // The step itself succeeded, so the result carries the completion's error alone, behind the
  // prefix that names its source.
  EXPECT_EQ(text(finish_guarded_step(std::move(unstarted), GuardedStepOutcome::success())),
            "Preferences update safety: CleanupNotConfirmed");
  UpdateLease again = take(p.safety.begin_update_lease(TaskKind::Sidecar, "preferences mutation"));
  const Error denied = io::from_errno(EACCES);
  // With two failures the step's error leads, since it is the cause the user needs, and the
  // completion's error follows it.
  EXPECT_EQ(text(finish_guarded_step(std::move(again), GuardedStepOutcome::failure(denied))),
            denied.message + "; Preferences update safety: CleanupNotConfirmed");
}

TEST(GuardedStep, CommittedStrictSavePastItsDeadline) {
  Populated p;
  const auto op = take(p.begin()).operation;
  UpdateLease lease = take(p.safety.begin_strict_preparation_save(p.prefs_caller, {p.preferences, op, 1},
                                                                  OwnedResource("/cfg/settings.json", 0)));
  ASSERT_TRUE(run_under_update_lease(lease).ok());
  // The preparation began at 1000 with 30000 ms, so 31000 is exactly its deadline. Reaching the
  // deadline already counts as timed out.
  p.clock.set(31000);
  // The lease was started in time and the step succeeded, yet the result is an error: a save that
  // completes at or after the deadline must not pass as part of the preparation.
  EXPECT_EQ(text(finish_guarded_step(std::move(lease), GuardedStepOutcome::success())),
            "Preferences update safety: Core(Aborted(TimedOut))");
}

// Keeps one real file and one open descriptor for each test, and removes both afterwards even when
// an assertion ended the test early.
class HeldFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("VEXLO_TEST_TMP");
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    path_ = std::string(tmp ? tmp : "/tmp") + "/held-settings-" + std::to_string(::getpid()) + ".json";
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  int open_with(const std::string& content) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // descriptor opened below therefore sees the full content. Opening for writing also truncates,
    // which lets the cases reuse one path.
    std::ofstream(path_, std::ios::binary) << content;
    // The descriptor of the previous case is closed here, so a loop over many cases holds only one
    // open at a time.
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_;
  }
  std::string path_;
  // -1 means that nothing is open, which both open_with and TearDown check before closing.
  int fd_ = -1;
};

TEST_F(HeldFile, MatchesOnlyTheExactBytes) {
  const std::string written = "{\"version\":3}";
  struct Case {
    std::string on_disk;
    std::string expected;
    const char* result;
  };
  // Beside the equal pair, the rows cover a file longer by one byte, one of equal length with
  // another digit, one cut to 5 bytes, and empty content. The last row matters because a
  // comparison limited to the expected length, here 0, would accept any file.
  const Case cases[] = {
      {written, written, "ok"},
      {written + "\n", written, "Held preferences file changed"},
      {"{\"version\":4}", written, "Held preferences file changed"},
      {written.substr(0, 5), written, "Held preferences file changed"},
      {"", "", "ok"},
      {"x", "", "Held preferences file changed"},
  };
  for (const Case& c : cases) {
    const int fd = open_with(c.on_disk);
    ASSERT_GE(fd, 0);
    // Read from the start even after the position moved.
    char skip[2];
    (void)::read(fd, skip, sizeof skip);
    EXPECT_EQ(text(verify_held_preferences_file(fd, c.expected)), c.result) << c.on_disk;
  }
}

TEST_F(HeldFile, ReadFailureGivesTheSystemText) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A pipe cannot be read at a chosen offset, so the check fails at once with ESPIPE and does not
  // wait for data. The result is the system's text, not the "changed" message, so a failed read is
  // not mistaken for different content.
  EXPECT_EQ(text(verify_held_preferences_file(fds[0], "x")), io::errno_text(ESPIPE));
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace vexlo::update_safety
