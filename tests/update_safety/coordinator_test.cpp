// The preparation state machine's transitions, as a table: every case starts
// from a fresh coordinator, runs its set-up steps (which must succeed), then
// one step whose result and the phase afterwards are checked exactly. Clock
// values are passed in, so deadlines are hit to the millisecond.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "vexlo/update_safety/coordinator.h"

namespace vexlo::update_safety {
namespace {

using C = UpdateCoordinator;
using Step = std::function<std::string(C&)>;

// Both overloads flatten a result to "ok" or the error's debug text, so a step can return a plain
// string whatever type the coordinator's method returns. A value carried by a successful result is
// dropped here; the table sees operation ids through the phase instead.
std::string text(const Status& s) { return s.ok() ? "ok" : text_of_error(s.error()); }
template <class T>
std::string text(const Result<T>& s) {
  return s.ok() ? "ok" : text_of_error(s.error());
}

// Idle prints as the bare name, other phases add the operation in brackets, and Aborted also adds
// its reason: operation 1 that ran out of time reads "aborted(1, TimedOut)". A wrong operation id
// or reason therefore fails a case just as a wrong phase does.
std::string phase_text(const UpdatePhase& p) {
  std::string out(phase_name(p.name));
  if (p.name == UpdatePhase::Name::Idle) return out;
  out += "(" + std::to_string(p.operation);
  if (p.name == UpdatePhase::Name::Aborted) out += ", " + p.reason.debug_text();
  return out + ")";
}

// Steps; the preparation always begins at t=1000 with 30 000 ms, so its
// deadline is 31 000.
Step add(std::string name, std::uint64_t rev = 1) { return [=](C& c) { return text(c.add_participant(name, rev)); }; }
// The lambda captures by value because it runs after this function has returned, when its
// arguments are gone. The coordinator is the only thing passed in at run time, so the same step
// can be used again in another case with another coordinator.
Step begin(std::uint64_t now = 1000, std::uint64_t dur = 30000) {
  return [=](C& c) { return text(c.begin_preparation(now, dur)); };
}
// The default clock value 2000 lies well before the deadline of 31 000, so an acknowledgement is
// judged on its operation, name, revision and content unless the case passes a later time.
Step ack(std::uint64_t op, std::string name, std::uint64_t rev, Acknowledgement a, std::uint64_t now = 2000) {
  return [=](C& c) { return text(c.acknowledge(op, name, rev, a, now)); };
}
Step ready(std::uint64_t op, std::string name, std::uint64_t rev = 1, std::uint64_t now = 2000) {
  return ack(op, name, rev, Acknowledgement::ready(), now);
}
Step deadline(std::uint64_t op, std::uint64_t now) { return [=](C& c) { return text(c.check_deadline(op, now)); }; }
Step cancel(std::uint64_t op) { return [=](C& c) { return text(c.cancel(op)); }; }
// The default 3000 comes after the 2000 at which ready steps report and before the deadline, so a
// set-up built from defaults moves forward in time and doesn't expire.
Step install(std::uint64_t op, std::uint64_t now = 3000) { return [=](C& c) { return text(c.begin_installation(op, now)); }; }
Step revise(std::string name, std::uint64_t rev) { return [=](C& c) { return text(c.set_participant_revision(name, rev)); }; }
Step remove(std::string name) { return [=](C& c) { return text(c.remove_participant(name)); }; }
// The id of the new task isn't part of the returned text. Cases name it as a literal instead: the
// first task of a fresh coordinator has id 1, which is what end_task(1) relies on.
Step task(TaskKind kind) { return [=](C& c) { return text(c.begin_task(kind)); }; }
Step retag(std::uint64_t id, TaskKind kind) { return [=](C& c) { return text(c.set_task_kind(id, kind)); }; }
Step end_task(std::uint64_t id) { return [=](C& c) { return text(c.end_task(id)); }; }

// A set-up step that must fail with exactly this text.
Step expecting(Step step, std::string result) {
  // The set-up loop accepts nothing but "ok", so the wanted failure is turned into "ok" and
  // another outcome into a text that stops the test. This lets a case start from the state a
  // failed call leaves behind, such as a preparation that a deadline check has just aborted.
  return [=](C& c) { return step(c) == result ? std::string("ok") : "unexpected: " + step(c); };
}

// The phase is given for refused steps too, because a refusal can leave it as it was (Gated,
// StaleOperation) or can itself end the preparation (TimedOut, RevisionWentBackwards).
struct Case {
  const char* name;
  std::vector<Step> setup;
  Step step;
  // A C string is enough here because it is compared with a std::string, so EXPECT_EQ looks at the
  // characters. Two char pointers would be compared by address.
  const char* result;
  const char* phase;
};

TEST(PreparationTransitions, Table) {
  // The two names sit on either side of the length limit: 128 bytes is accepted, 129 is refused.
  const std::string name128(128, 'n');
  const std::string name129(129, 'n');
  // Two participants, both at revision 1, so that one ready report leaves the phase at Preparing
  // and the second moves it to Saved. On a fresh coordinator this begin gets operation 1, the id
  // the cases below pass when they mean the live preparation.
  const std::vector<Step> preparing = {add("1"), add("2"), begin()};
  // Appends to a copy, so the shared list stays unchanged for the cases that follow.
  auto with = [&](std::vector<Step> more) {
    std::vector<Step> all = preparing;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // Some numbers behind the cases: beginning at UINT64_MAX - 5 for 6 ms would wrap the deadline
  // round to 0, so it is refused as InvalidDeadline. The deadline itself counts as too late: 30
  // 999 is still fine, 31 000 aborts. An aborted operation is no longer live, so a repeated cancel
  // or deadline check on it is StaleOperation. Once installation has begun, a check at 99 999 no
  // longer times out but answers HandoffAlreadyStarted.
  const Case cases[] = {
      // Begin.
      {"begin without participants", {}, begin(), "Core(MissingParticipant)", "idle"},
      {"begin with duration 0", {add("1")}, begin(1000, 0), "Core(InvalidDeadline)", "idle"},
      {"begin whose deadline overflows", {add("1")}, begin(UINT64_MAX - 5, 6), "Core(InvalidDeadline)", "idle"},
      {"begin while a task runs lists it", {add("1"), task(TaskKind::Sidecar)}, begin(), "Core(Busy([Sidecar]))", "idle"},
      {"busy lists every task in id order",
       {add("1"), task(TaskKind::Recording), task(TaskKind::Capture), task(TaskKind::Export)}, begin(),
       "Core(Busy([Recording, Capture, Export]))", "idle"},
      {"begin after the task ended", {add("1"), task(TaskKind::Sidecar), end_task(1)}, begin(), "ok", "preparing(1)"},
      {"begin twice", preparing, begin(), "Core(Gated)", "preparing(1)"},
      {"begin after an abort takes the next id", with({cancel(1)}), begin(), "ok", "preparing(2)"},
      {"begin while installing", with({ready(1, "1"), ready(1, "2"), install(1)}), begin(), "Core(Gated)", "installing(1)"},
      // Tasks.
      {"task while preparing", preparing, task(TaskKind::Capture), "Core(Gated)", "preparing(1)"},
      {"task while saved", with({ready(1, "1"), ready(1, "2")}), task(TaskKind::Capture), "Core(Gated)", "saved(1)"},
      {"task after abort", with({cancel(1)}), task(TaskKind::Capture), "ok", "aborted(1, Cancelled)"},
      {"retag a missing task", {}, retag(9, TaskKind::Export), "Core(MissingTask)", "idle"},
      {"end a missing task", {task(TaskKind::Ocr), end_task(1)}, end_task(1), "Core(MissingTask)", "idle"},
      // Deadline.
      {"one millisecond before the deadline", preparing, deadline(1, 30999), "ok", "preparing(1)"},
      {"exactly at the deadline", preparing, deadline(1, 31000), "Core(Aborted(TimedOut))", "aborted(1, TimedOut)"},
      {"after the deadline in saved", with({ready(1, "1"), ready(1, "2")}), deadline(1, 40000),
       "Core(Aborted(TimedOut))", "aborted(1, TimedOut)"},
      {"deadline of another operation", preparing, deadline(2, 1), "Core(StaleOperation)", "preparing(1)"},
      {"deadline after expiry", with({expecting(deadline(1, 31000), "Core(Aborted(TimedOut))")}), deadline(1, 31000), "Core(StaleOperation)",
       "aborted(1, TimedOut)"},
      {"deadline while installing", with({ready(1, "1"), ready(1, "2"), install(1)}), deadline(1, 99999),
       "Core(HandoffAlreadyStarted)", "installing(1)"},
      // Acknowledgements.
      {"ready counts", preparing, ready(1, "1"), "ok", "preparing(1)"},
      {"last ready saves", with({ready(1, "1")}), ready(1, "2"), "ok", "saved(1)"},
      {"ready at the deadline times out", preparing, ready(1, "1", 1, 31000), "Core(Aborted(TimedOut))",
       "aborted(1, TimedOut)"},
      {"ready of an unknown participant", preparing, ready(1, "9"), "Core(Aborted(UnknownParticipant))",
       "aborted(1, UnknownParticipant)"},
      {"ready twice", with({ready(1, "1")}), ready(1, "1"), "Core(Aborted(UnknownParticipant))",
       "aborted(1, UnknownParticipant)"},
      {"ready with another revision", preparing, ready(1, "1", 2), "Core(Aborted(RevisionChanged(\"1\")))",
       "aborted(1, RevisionChanged(\"1\"))"},
      {"failed save", preparing, ack(1, "2", 1, Acknowledgement::failed()), "Core(Aborted(SaveFailed(\"2\")))",
       "aborted(1, SaveFailed(\"2\"))"},
      {"busy participant", preparing, ack(1, "1", 1, Acknowledgement::busy(TaskKind::Recording)),
       "Core(Aborted(ParticipantBusy(\"1\", Recording)))", "aborted(1, ParticipantBusy(\"1\", Recording))"},
      {"revision mismatch wins over failure", preparing, ack(1, "1", 5, Acknowledgement::failed()),
       "Core(Aborted(RevisionChanged(\"1\")))", "aborted(1, RevisionChanged(\"1\"))"},
      {"ack of a stale operation", preparing, ready(2, "1"), "Core(StaleOperation)", "preparing(1)"},
      {"ack while idle", {add("1")}, ready(1, "1"), "Core(StaleOperation)", "idle"},
      {"ack while installing", with({ready(1, "1"), ready(1, "2"), install(1)}), ready(1, "1"),
       "Core(HandoffAlreadyStarted)", "installing(1)"},
      // Cancel.
      {"cancel", preparing, cancel(1), "ok", "aborted(1, Cancelled)"},
      {"cancel a saved preparation", with({ready(1, "1"), ready(1, "2")}), cancel(1), "ok", "aborted(1, Cancelled)"},
      {"cancel the wrong operation", preparing, cancel(7), "Core(StaleOperation)", "preparing(1)"},
      {"cancel twice", with({cancel(1)}), cancel(1), "Core(StaleOperation)", "aborted(1, Cancelled)"},
      {"cancel while installing", with({ready(1, "1"), ready(1, "2"), install(1)}), cancel(1),
       "Core(HandoffAlreadyStarted)", "installing(1)"},
      // Installation.
      {"install while preparing", preparing, install(1), "Core(NotReady)", "preparing(1)"},
      {"install when saved", with({ready(1, "1"), ready(1, "2")}), install(1), "ok", "installing(1)"},
      {"install at the deadline", with({ready(1, "1"), ready(1, "2")}), install(1, 31000), "Core(Aborted(TimedOut))",
       "aborted(1, TimedOut)"},
      {"install twice", with({ready(1, "1"), ready(1, "2"), install(1)}), install(1), "Core(HandoffAlreadyStarted)",
       "installing(1)"},
      {"install a stale operation", with({ready(1, "1"), ready(1, "2")}), install(3), "Core(StaleOperation)", "saved(1)"},
      // Participants.
      {"128-byte name", {}, add(name128), "ok", "idle"},
      {"129-byte name", {}, add(name129), "Core(InvalidParticipant)", "idle"},
      {"empty name", {}, add(""), "Core(InvalidParticipant)", "idle"},
      {"duplicate participant", {add("1")}, add("1"), "Core(DuplicateParticipant)", "idle"},
      {"joining aborts a preparation", preparing, add("3"), "ok", "aborted(1, MembershipChanged)"},
      {"joining while installing", with({ready(1, "1"), ready(1, "2"), install(1)}), add("3"),
       "Core(HandoffAlreadyStarted)", "installing(1)"},
      {"leaving aborts a preparation", preparing, remove("2"), "ok", "aborted(1, MembershipChanged)"},
      {"leaving when absent", preparing, remove("9"), "Core(MissingParticipant)", "preparing(1)"},
      {"leaving an empty registry", {}, remove("1"), "Core(MissingParticipant)", "idle"},
      {"same revision changes nothing", preparing, revise("1", 1), "ok", "preparing(1)"},
      {"higher revision aborts", preparing, revise("1", 2), "ok", "aborted(1, RevisionChanged(\"1\"))"},
      {"lower revision aborts and refuses", {add("1", 5), begin()}, revise("1", 4), "Core(RevisionWentBackwards)",
       "aborted(1, RevisionChanged(\"1\"))"},
      {"revision of a missing participant", {}, revise("1", 1), "Core(MissingParticipant)", "idle"},
      {"revision while installing", with({ready(1, "1"), ready(1, "2"), install(1)}), revise("1", 2),
       "Core(HandoffAlreadyStarted)", "installing(1)"},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure message, since the assertions below are the same lines for
    // the whole table.
    SCOPED_TRACE(c.name);
    // Built anew inside the loop, so operation and task ids start from 1 again and no phase
    // carries over between cases.
    C coordinator;
    // A set-up failure leaves the whole test function, because checking a step from the wrong
    // starting state would mean nothing; the printed index tells which step it was. The checks
    // after it use EXPECT, so a mismatch there still lets later cases run.
    for (std::size_t i = 0; i < c.setup.size(); ++i) ASSERT_EQ(c.setup[i](coordinator), "ok") << "set-up step " << i;
    // The step has to run before the phase is read, since the next line checks what the step left
    // behind.
    EXPECT_EQ(c.step(coordinator), c.result);
    EXPECT_EQ(phase_text(coordinator.phase()), c.phase);
  }
}

TEST(PreparationTransitions, ExhaustedCounters) {
  C coordinator;
  ASSERT_TRUE(coordinator.add_participant("1", 1).ok());
  // Puts both id counters at the largest value, from which no further id can be handed out. The
  // coordinator must report that and not wrap round to ids already used.
  coordinator.set_counters_for_test(UINT64_MAX, UINT64_MAX);
  EXPECT_EQ(text(coordinator.begin_task(TaskKind::Capture)), "Core(IdExhausted)");
  // The participant registered above and the valid deadline (0 + 1 = 1) rule out
  // MissingParticipant and InvalidDeadline, so the spent counter is what gets reported.
  EXPECT_EQ(text(coordinator.begin_preparation(0, 1)), "Core(IdExhausted)");
}

TEST(PreparationTransitions, SnapshotEquality) {
  using N = UpdatePhase::Name;
  // The comparisons below change one part at a time against this phase: first the reason, then the
  // operation, so that equality can't pass by looking at only some of the fields.
  const auto timed_out = UpdatePhase::aborted(5, AbortReason::simple(AbortReason::Kind::TimedOut));
  const auto cancelled = UpdatePhase::aborted(5, AbortReason::simple(AbortReason::Kind::Cancelled));
  EXPECT_FALSE(update_phase_eq(timed_out, cancelled));
  EXPECT_TRUE(update_phase_eq(timed_out, UpdatePhase::aborted(5, AbortReason::simple(AbortReason::Kind::TimedOut))));
  EXPECT_FALSE(update_phase_eq(timed_out, UpdatePhase::aborted(6, AbortReason::simple(AbortReason::Kind::TimedOut))));
  // Same operation, different phase name: the number alone doesn't make two snapshots equal.
  EXPECT_FALSE(update_phase_eq(UpdatePhase::with(N::Preparing, 5), UpdatePhase::with(N::Saved, 5)));
  EXPECT_TRUE(update_phase_eq(UpdatePhase::with(N::Saved, 5), UpdatePhase::with(N::Saved, 5)));
  EXPECT_TRUE(update_phase_eq(UpdatePhase::idle(), UpdatePhase::idle()));
  // Both reasons have the same kind and participant and differ only in the task, so the comparison
  // has to reach into the reason's payload. The next check does the same for the participant's
  // name.
  EXPECT_FALSE(update_phase_eq(UpdatePhase::aborted(5, AbortReason::busy("1", TaskKind::Ocr)),
                               UpdatePhase::aborted(5, AbortReason::busy("1", TaskKind::Webcam))));
  EXPECT_FALSE(update_phase_eq(UpdatePhase::aborted(5, AbortReason::named(AbortReason::Kind::SaveFailed, "1")),
                               UpdatePhase::aborted(5, AbortReason::named(AbortReason::Kind::SaveFailed, "2"))));
}

}  // namespace
}  // namespace vexlo::update_safety
