// Update leases: their life cycle, what a dropped handle leaves behind, a
// poisoned registry, and many threads taking leases at once.
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace vexlo::update_safety {
namespace {

using testing::FakeClock;
using testing::Populated;
using testing::take;
using testing::text_of;

// Runs twice, completing once as succeeded and once as failed, because both must remove the lease
// and its task.
TEST(Leases, PlainLifeCycle) {
  Populated p;
  for (bool failed : {false, true}) {
    UpdateLease lease = take(p.safety.begin_update_lease(TaskKind::Sidecar, "NLE package persistence"));
    // The lease blocks a preparation from the moment it is taken, before any work has started
    // under it.
    EXPECT_EQ(text_of(p.begin()), "ResourceBusy");
    ASSERT_TRUE(run_under_update_lease(lease).ok());
    EXPECT_EQ(text_of(run_under_update_lease(lease)), "LeaseAlreadyStarted");
    ASSERT_TRUE(complete_update_lease(std::move(lease), failed).ok());
    // Completion empties the handle it is given, so looking at it after the move is intended here.
    EXPECT_FALSE(lease.live());
    const auto counts = take(p.safety.counts());
    EXPECT_EQ(counts.leases, 0u);
    EXPECT_EQ(counts.tasks, 0u);
  }
  EXPECT_TRUE(p.begin().ok());
}

// The difference lies in completion alone: both leases are started and both handles go out of
// scope, but only the completed one is removed from the registry.
TEST(Leases, CompletedLeaseDoesNotBlockButDroppedOneBlocksForGood) {
  Populated p;
  {
    UpdateLease done = take(p.safety.begin_update_lease(TaskKind::Export, "presentation export session"));
    ASSERT_TRUE(run_under_update_lease(done).ok());
    ASSERT_TRUE(complete_update_lease(std::move(done), false).ok());
  }
  {
    UpdateLease dropped = take(p.safety.begin_update_lease(TaskKind::Recording, "native recording session"));
    ASSERT_TRUE(run_under_update_lease(dropped).ok());
    // Goes out of scope without completion.
  }
  // The export lease is gone, so the one lease counted is the dropped recording. It appears in
  // both counts, since an abandoned lease remains a registered one.
  const auto counts = take(p.safety.counts());
  EXPECT_EQ(counts.leases, 1u);
  EXPECT_EQ(counts.abandoned_leases, 1u);
  EXPECT_EQ(take(p.safety.running_task_kinds()), (std::vector<TaskKind>{TaskKind::Recording}));
  // What refuses the begin is named by its label, for the log.
  EXPECT_EQ(take(p.safety.active_lease_labels()), (std::vector<std::string>{"native recording session"}));
  // A refused begin does not clear the abandoned lease, so trying again cannot get past it.
  for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(text_of(p.begin()), "ResourceBusy");
  // Registering every coverage boundary does not lift the refusal either.
  p.register_all_boundaries();
  EXPECT_EQ(text_of(p.begin()), "ResourceBusy");
}

// Without a start the registry cannot confirm that the work was cleaned up. The failed call still
// consumes the handle, so the lease stays behind as abandoned and blocks updates.
TEST(Leases, CompletingAnUnstartedLeaseAbandonsIt) {
  Populated p;
  UpdateLease lease = take(p.safety.begin_update_lease(TaskKind::Sidecar, "application font import"));
  EXPECT_EQ(text_of(complete_update_lease(std::move(lease), false)), "CleanupNotConfirmed");
  EXPECT_EQ(take(p.safety.counts()).abandoned_leases, 1u);
  EXPECT_EQ(text_of(p.begin()), "ResourceBusy");
}

// Release is the way to give back a lease under which nothing ran; once started, a lease must be
// completed.
TEST(Leases, ReleaseOnlyBeforeStart) {
  Populated p;
  UpdateLease unstarted = take(p.safety.begin_update_lease(TaskKind::Sidecar, "Native image publication"));
  ASSERT_TRUE(release_update_lease(std::move(unstarted)).ok());
  EXPECT_EQ(take(p.safety.counts()).leases, 0u);

  UpdateLease started = take(p.safety.begin_update_lease(TaskKind::Sidecar, "Native image publication"));
  ASSERT_TRUE(run_under_update_lease(started).ok());
  // The refused release consumes the handle as well. The caller cannot go on to complete the
  // lease, which is left abandoned.
  EXPECT_EQ(text_of(release_update_lease(std::move(started))), "LeaseAlreadyStarted");
  EXPECT_EQ(take(p.safety.counts()).abandoned_leases, 1u);
}

// After completion the handle refers to no lease, so every later call on it reports MissingLease
// and leaves the registry alone.
TEST(Leases, ConsumedHandleIsMissing) {
  Populated p;
  UpdateLease lease = take(p.safety.begin_update_lease(TaskKind::Sidecar, "x"));
  ASSERT_TRUE(run_under_update_lease(lease).ok());
  ASSERT_TRUE(complete_update_lease(std::move(lease), false).ok());
  EXPECT_EQ(text_of(run_under_update_lease(lease)), "MissingLease");
  EXPECT_EQ(text_of(retag_update_lease(lease, TaskKind::Finalizing)), "MissingLease");
  EXPECT_EQ(text_of(complete_update_lease(std::move(lease), false)), "MissingLease");
}

// Retagging changes the kind of a running task, as when a recording turns into finalizing, without
// a gap in which no lease would be held.
TEST(Leases, Retag) {
  Populated p;
  UpdateLease recording = take(p.safety.begin_update_lease(TaskKind::Recording, "native recording session"));
  // Too early: the lease has no running task yet. The refusal leaves the lease usable, so it can
  // be started and retagged next.
  EXPECT_EQ(text_of(retag_update_lease(recording, TaskKind::Finalizing)), "CleanupNotConfirmed");
  ASSERT_TRUE(run_under_update_lease(recording).ok());
  ASSERT_TRUE(retag_update_lease(recording, TaskKind::Finalizing).ok());
  // The new kind replaces the old one; there is still a single task.
  EXPECT_EQ(take(p.safety.running_task_kinds()), (std::vector<TaskKind>{TaskKind::Finalizing}));

  UpdateLease write = take(p.safety.begin_witnessed_update_lease(std::nullopt, OwnedResource("/out.mp4", 0), "NLE export destination"));
  ASSERT_TRUE(run_under_update_lease(write).ok());
  // A lease on a named resource cannot be retagged, even when started. It stays valid and
  // completes normally below.
  EXPECT_EQ(text_of(retag_update_lease(write, TaskKind::Export)), "CleanupNotConfirmed");
  ASSERT_TRUE(complete_update_lease(std::move(write), false).ok());
  ASSERT_TRUE(complete_update_lease(std::move(recording), false).ok());
}

// A preparation and new leases exclude each other: a lease refuses a begin, and a begun
// preparation gates both ways of taking a lease until it is cancelled.
TEST(Leases, GatedDuringAPreparationAllowedAfterAbort) {
  Populated p;
  const auto op = take(p.begin()).operation;
  EXPECT_EQ(text_of(p.safety.begin_update_lease(TaskKind::Capture, "capture")), "Core(Gated)");
  EXPECT_EQ(text_of(p.safety.begin_witnessed_update_lease(std::nullopt, OwnedResource("/x", 0), "w")), "Core(Gated)");
  EXPECT_EQ(take(p.safety.counts()).leases, 0u);  // a refused begin leaves no trace
  // Cancelling opens the gate at once, with no need to wait for the deadline.
  ASSERT_TRUE(p.safety.cancel_update_preparation(op).ok());
  UpdateLease lease = take(p.safety.begin_update_lease(TaskKind::Capture, "capture"));
  ASSERT_TRUE(run_under_update_lease(lease).ok());
  ASSERT_TRUE(complete_update_lease(std::move(lease), false).ok());
}

TEST(Leases, WitnessedResources) {
  Populated p;
  UpdateLease first = take(p.safety.begin_witnessed_update_lease(std::nullopt, OwnedResource("/out/a.mp4", 0), "NLE export destination"));
  // The doubled slash names the same file and the differing number 3 does not make it another
  // resource, so the path is still taken.
  EXPECT_EQ(text_of(p.safety.begin_witnessed_update_lease(std::nullopt, OwnedResource("/out//a.mp4", 3), "again")),
            "ResourceBusy");
  ASSERT_TRUE(run_under_update_lease(first).ok());
  ASSERT_TRUE(complete_update_lease(std::move(first), false).ok());
  // Completion freed the path, so the same resource can be leased again.
  UpdateLease second = take(p.safety.begin_witnessed_update_lease(std::nullopt, OwnedResource("/out/a.mp4", 0), "again"));

  // An owner's witness must be current and name one of its resources.
  const LeaseOwnerWitness current{p.prefs_caller, p.preferences, 1};
  // The owner was registered at revision 1, so a witness that names 0 is out of date.
  const LeaseOwnerWitness stale{p.prefs_caller, p.preferences, 0};
  const LeaseOwnerWitness wrong_caller{p.library_caller, p.preferences, 1};
  EXPECT_EQ(text_of(p.safety.begin_witnessed_update_lease(stale, OwnedResource("/cfg/settings.json", 0), "preferences persistence")),
            "WrongCaller");
  // The witness is current here, but the path is not among the resources this owner registered.
  EXPECT_EQ(text_of(p.safety.begin_witnessed_update_lease(current, OwnedResource("/cfg/other.json", 0), "preferences persistence")),
            "WrongCaller");
  // Owner, revision and path all match, but the caller is the user library's and not the one that
  // registered the owner. All three mismatches give the same error.
  EXPECT_EQ(text_of(p.safety.begin_witnessed_update_lease(wrong_caller, OwnedResource("/cfg/settings.json", 0), "p")),
            "WrongCaller");
  UpdateLease owned = take(p.safety.begin_witnessed_update_lease(current, OwnedResource("/cfg/settings.json", 0), "preferences persistence"));
  // Two resources are held: /out/a.mp4 by the second lease and /cfg/settings.json by the owned
  // one. The three refused calls added nothing.
  EXPECT_EQ(take(p.safety.counts()).held_resources, 2u);
  // Neither lease was started, so both can be released instead of completed.
  ASSERT_TRUE(release_update_lease(std::move(owned)).ok());
  ASSERT_TRUE(release_update_lease(std::move(second)).ok());
  EXPECT_EQ(take(p.safety.counts()).held_resources, 0u);
}

// Unlike a plain lease, a strict save belongs to a preparation. If its handle is lost while
// running, the save cannot be vouched for, so the preparation is aborted too.
TEST(Leases, DroppedStrictSaveCancelsItsPreparation) {
  Populated p;
  const auto op = take(p.begin()).operation;
  {
    auto lease = take(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op, 1},
                                                             OwnedResource("/data/library.json", 0)));
    // Started and then dropped at the end of the block, with no completion.
    ASSERT_TRUE(run_under_update_lease(lease).ok());
  }
  const auto phase = take(p.safety.snapshot_update_phase());
  // The phase still names the operation, so its user can tell that it was this preparation that
  // ended.
  EXPECT_TRUE(phase.is(UpdatePhase::Name::Aborted, op));
  EXPECT_EQ(phase.reason.debug_text(), "Cancelled");
  EXPECT_EQ(text_of(p.begin()), "ResourceBusy");  // and it stays registered
}

// Covers both ends of a strict save at the exact deadline: first a lease taken in time but started
// too late, then one started in time but completed too late.
TEST(Leases, StrictSaveStartAndCompletionAtTheDeadline) {
  Populated p;
  auto op = take(p.begin()).operation;
  auto lease = take(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op, 1},
                                                           OwnedResource("/data/library.json", 0)));
  // The preparation began at 1000 and lasts 30000 ms, so this is its deadline to the millisecond.
  p.clock.set(31000);
  // The attempt to start is what notices the deadline: it aborts the preparation and reports why.
  EXPECT_EQ(text_of(run_under_update_lease(lease)), "Core(Aborted(TimedOut))");
  EXPECT_EQ(take(p.safety.snapshot_update_phase()).reason.debug_text(), "TimedOut");
  EXPECT_TRUE(is_core_error(release_update_lease(std::move(lease)).error(), PreparationError::Kind::StaleOperation));
  // Released: the entry is gone even though settlement reported the stale operation.
  EXPECT_EQ(take(p.safety.counts()).leases, 0u);

  op = take(p.begin()).operation;  // begins at 31000, deadline 61000
  lease = take(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op, 1},
                                                      OwnedResource("/data/library.json", 0)));
  ASSERT_TRUE(run_under_update_lease(lease).ok());
  p.clock.set(61000);
  // The late completion reports the timeout but still settles the lease. The entry and its
  // resource are gone afterwards, so a save that merely ran late does not block the next update.
  EXPECT_EQ(text_of(complete_update_lease(std::move(lease), false)), "Core(Aborted(TimedOut))");
  const auto counts = take(p.safety.counts());
  EXPECT_EQ(counts.leases, 0u);
  EXPECT_EQ(counts.held_resources, 0u);
}

// The witness names revision 1, which stops being current when the owner records revision 2.
TEST(Leases, StrictSaveStartWithAChangedOwner) {
  Populated p;
  const auto op = take(p.begin()).operation;
  auto lease = take(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op, 1},
                                                           OwnedResource("/data/library.json", 0)));
  // The owner commits a new revision: that aborts the preparation first.
  ASSERT_TRUE(p.safety.record_owner_revision(p.library_caller, p.library, 2).ok());
  // Because the preparation was already aborted by the new revision, the start finds a stale
  // operation. The deadline test differs: there the start itself causes the abort and reports it.
  EXPECT_EQ(text_of(run_under_update_lease(lease)), "Core(StaleOperation)");
  ASSERT_TRUE(is_core_error(release_update_lease(std::move(lease)).error(), PreparationError::Kind::StaleOperation));
}

// If the clock gives no time, the completion cannot be settled. The lease is kept as abandoned
// instead of being taken for finished.
TEST(Leases, ClockOverflowOnCompletion) {
  Populated p;
  UpdateLease lease = take(p.safety.begin_update_lease(TaskKind::Sidecar, "x"));
  ASSERT_TRUE(run_under_update_lease(lease).ok());
  p.clock.overflow(true);
  EXPECT_EQ(text_of(complete_update_lease(std::move(lease), false)), "ClockOverflow");
  p.clock.overflow(false);
  EXPECT_EQ(take(p.safety.counts()).abandoned_leases, 1u);
}

// Windows, owners and leases draw their ids from one counter, so an id can never stand for two
// things.
TEST(Leases, IdsNeverCollideWithWindowsOrOwners) {
  Populated p;
  UpdateLease lease = take(p.safety.begin_update_lease(TaskKind::Sidecar, "x"));
  EXPECT_NE(lease.id(), p.main.id);
  EXPECT_NE(lease.id(), p.preferences.id);
  EXPECT_NE(lease.id(), p.library.id);
  EXPECT_NE(lease.id(), p.editor.id);
  const WindowIdentity next = take(p.safety.register_update_window("overlay-0", 5));
  // The window registered right after the lease gets the very next number, which separate counters
  // would not give.
  EXPECT_EQ(next.id, lease.id() + 1);
  ASSERT_TRUE(release_update_lease(std::move(lease)).ok());
}

TEST(Leases, ThrowingClockPoisonsTheRegistryForGood) {
  auto fail = std::make_shared<std::atomic<bool>>(false);
  // The clock shares the flag with the test, so it can be made to throw after the registry has
  // been set up in a normal state.
  UpdateSafety safety = UpdateSafety::create_with_clock([fail]() -> std::optional<std::uint64_t> {
    if (fail->load()) throw std::runtime_error("clock broke");
    return 5;
  });
  // Two leases are needed: completing the other one triggers the exception, and this one stays
  // live to show what a poisoned registry does to an existing handle.
  UpdateLease held = take(safety.begin_update_lease(TaskKind::Sidecar, "held"));
  ASSERT_TRUE(run_under_update_lease(held).ok());
  UpdateLease other = take(safety.begin_update_lease(TaskKind::Sidecar, "other"));
  ASSERT_TRUE(run_under_update_lease(other).ok());
  fail->store(true);
  // The exception reaches the caller; it is not turned into an error result.
  EXPECT_THROW((void)complete_update_lease(std::move(other), false), std::runtime_error);
  // The clock works again from here on, so the Poisoned answers below come from the registry's
  // lasting state and not from a new exception.
  fail->store(false);

  EXPECT_EQ(text_of(safety.snapshot_update_phase()), "Poisoned");
  EXPECT_EQ(text_of(safety.register_update_window("main", 0)), "Poisoned");
  EXPECT_EQ(text_of(safety.begin_update_lease(TaskKind::Capture, "x")), "Poisoned");
  // Handles taken before the failure are refused as well, and so are calls that only read.
  EXPECT_EQ(text_of(retag_update_lease(held, TaskKind::Export)), "Poisoned");
  EXPECT_EQ(text_of(complete_update_lease(std::move(held), false)), "Poisoned");
  EXPECT_EQ(text_of(safety.verify_update_coverage()), "Poisoned");
  EXPECT_EQ(text_of(safety.snapshot_update_coverage()), "Poisoned");
  // Dropping handles reaches nothing either; it must not hang or crash.
}

// Eight threads each take, start and complete 10 000 leases — plain ones and
// ones on their own resource — while a ninth keeps trying to begin a
// preparation. Every begin is refused or succeeds and is cancelled; the
// registry ends empty and a preparation begins afterwards.
TEST(Leases, StressEightThreadsTenThousandLeasesEach) {
  Populated p;
  constexpr int kThreads = 8;
  constexpr int kLeases = 10000;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while the threads are running;
    // everything else is shared.
    threads.emplace_back([&, t] {
      // With a path of its own, a thread cannot meet ResourceBusy from another thread. That is why
      // any refusal other than Gated counts as a failure.
      const std::string path = "/stress/" + std::to_string(t);
      int taken = 0;
      while (taken < kLeases) {
        // Even rounds take plain leases and odd rounds leases on the path. The even numbers still
        // reach all seven kinds, since the remainders of 0, 2, 4, 6, 8, 10 and 12 by 7 are 0, 2,
        // 4, 6, 1, 3 and 5.
        auto lease = (taken % 2 == 0)
                         ? p.safety.begin_update_lease(static_cast<TaskKind>(taken % 7), "stress")
                         : p.safety.begin_witnessed_update_lease(std::nullopt, OwnedResource(path, 0), "stress write");
        if (!lease) {
          // Only a preparation begun by the other thread may refuse a lease.
          if (!is_core_error(lease.error(), PreparationError::Kind::Gated)) failures++;
          // A gated round is tried again without being counted, so every thread completes its full
          // number of leases however often a preparation gets in between.
          std::this_thread::yield();
          continue;
        }
        if (!run_under_update_lease(*lease)) failures++;
        // Every third lease completes as failed, so both outcomes are mixed under load.
        if (!complete_update_lease(std::move(*lease), taken % 3 == 0)) failures++;
        ++taken;
      }
    });
  }
  std::thread preparer([&] {
    while (!done.load()) {
      auto begun = p.begin();
      if (begun) {
        // Cancelling at once is essential: the test's clock stands still, so a preparation left
        // open would never time out and the lease threads would retry for ever.
        if (!p.safety.cancel_update_preparation(begun->operation)) failures++;
      } else if (!is_safety_error(begun.error(), UpdateSafetyError::Kind::ResourceBusy)) {
        failures++;
      }
      std::this_thread::yield();
    }
  });
  // The lease threads are joined first so that the preparer competes with them to the end. Only
  // then is the flag set, without which the preparer's loop and its join would not finish.
  for (auto& t : threads) t.join();
  done = true;
  preparer.join();

  EXPECT_EQ(failures.load(), 0);
  const auto counts = take(p.safety.counts());
  EXPECT_EQ(counts.leases, 0u);
  EXPECT_EQ(counts.tasks, 0u);
  EXPECT_EQ(counts.held_resources, 0u);
  // One begin with nothing else running shows that neither a lost lease nor an open preparation
  // was left behind.
  EXPECT_TRUE(p.begin().ok());
}

}  // namespace
}  // namespace vexlo::update_safety
