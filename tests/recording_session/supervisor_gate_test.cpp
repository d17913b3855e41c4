// The recording gate: admissions with their refusal codes, window steps
// counted while they run, the teardown receipts a recording leaves, and the
// freeze an update close takes on it.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "vexlo/recording_session/supervisor_gate.h"
#include "../update_safety/fixtures.h"

namespace vexlo::recording_session {
namespace {

using Outcome = TeardownOutcome;
// The largest number a gate can hold. A gate standing here has no next recording number: counting
// on would wrap to 0 and repeat old numbers, so admission has to refuse instead.
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// Every call makes a separate gate, so no flag, number or receipt set by one test or table row can
// reach another.
SupervisorGateRef new_gate() { return std::make_shared<RecordingSupervisorGate>(); }

// Takes the receipt by non-const reference because it locks the receipt's own mutex. A receipt is
// a pair of recording number and a flag for a joined part: {5, true} reads "5 joined", {5, false}
// "5 unstarted", and an empty one "-". The poisoned flag does not show in the text.
std::string receipt_text(TeardownReceipt& receipt) {
  std::lock_guard l(receipt.lock);
  if (!receipt.value) return "-";
  return std::to_string(receipt.value->first) + (receipt.value->second ? " joined" : " unstarted");
}

// Reads capture, audio and encoder in that order, giving up one lock before taking the next. The
// line is therefore no single snapshot, which is enough where nothing else writes to the gate
// meanwhile.
std::string receipts(RecordingSupervisorGate& gate) {
  return receipt_text(gate.capture) + ", " + receipt_text(gate.audio) + ", " + receipt_text(gate.encoder);
}

// Turns an admission or its refusal into one comparable line. The check of the error code does not
// stop the helper, so a wrong code and a wrong text are both reported. The admission is only read
// and stays outstanding: passed in as a temporary, it is dropped at the end of the caller's
// statement, and that drop shuts the gate.
std::string refusal(const Result<RecordingAdmission>& r) {
  if (r.ok()) return "admitted " + std::to_string(r.value().generation());
  EXPECT_EQ(r.error().code, kRecordingRefused);
  return "code " + std::to_string(recording_refusal_number(r.error())) + ": " + r.error().message;
}

// Rows near the top set several obstacles at once, so the expected text shows which one is
// reported first: poisoned beats update close, and update close beats the failed clean-ups, a
// running recording and the exhausted number.
TEST(RecordingGate, AdmissionRefusalsTakeTheirOrder) {
  struct Case {
    const char* name;
    bool poisoned, update_close, callback_unconfirmed, active, worker_unconfirmed;
    std::uint64_t generation;
    std::string expected;
  };
  // Three different causes share this refusal: a failed window step, a recording that never
  // confirmed its end, and a number that cannot be counted further.
  const std::string restart = "code 1: recording cleanup is unconfirmed; restart is required before another recording";
  // A running recording alone gives code 0, but with the worker's clean-up unconfirmed as well it
  // gives code 1: waiting would not help there, so the restart is asked for first. The free row
  // counts on from 4 and gets 5.
  const Case cases[] = {
      {"poisoned before all", true, true, true, true, true, kMax, "code 3: recording update close state is unconfirmed"},
      {"update close", false, true, true, true, true, kMax, "code 2: recording cannot start during update close preparation"},
      {"a window step failed", false, false, true, false, false, 4, restart},
      {"another recording runs", false, false, false, true, false, 4,
       "code 0: recording supervisor is still active or cleaning up"},
      {"the last never confirmed its end", false, false, false, true, true, 4, restart},
      {"numbers would repeat", false, false, false, false, false, kMax, restart},
      {"free", false, false, false, false, false, 4, "admitted 5"},
  };
  for (const Case& c : cases) {
    auto gate = new_gate();
    gate->poisoned = c.poisoned;
    // The freeze is an optional operation number; its presence is what refuses the admission, and
    // 7 stands for no real preparation.
    if (c.update_close) gate->update_close = 7;
    gate->callback_cleanup_unconfirmed = c.callback_unconfirmed;
    gate->active = c.active;
    gate->worker_cleanup_unconfirmed = c.worker_unconfirmed;
    gate->generation = c.generation;
    auto admitted = admit_recording(gate);
    EXPECT_EQ(refusal(admitted), c.expected) << c.name;
    // Gives the granted admission back as a recording that never started. Left outstanding, it
    // would mark the worker's clean-up as unconfirmed when dropped.
    if (admitted.ok()) complete_unstarted_recording_admission(*admitted);
  }

  // The refusal for lack of numbers also changes the gate: it sets both the active and the
  // unconfirmed flag, while the number stays at its maximum and does not wrap to 0.
  auto exhausted = new_gate();
  exhausted->generation = kMax;
  EXPECT_FALSE(admit_recording(exhausted).ok());
  EXPECT_TRUE(exhausted->active && exhausted->worker_cleanup_unconfirmed) << "an exhausted gate stays shut";
  EXPECT_EQ(exhausted->generation, kMax);
}

TEST(RecordingGate, OneRecordingAtATimeUntilItsAdmissionIsCompletedOrLost) {
  auto gate = new_gate();
  // Starting at 4 makes the numbers below tell more than a count from zero would: the first
  // admission is 5, the refused attempt uses up no number, and the next admission is 6.
  gate->generation = 4;
  auto first = admit_recording(gate);
  EXPECT_EQ(refusal(first), "admitted 5");
  EXPECT_EQ(refusal(admit_recording(gate)), "code 0: recording supervisor is still active or cleaning up");
  // The admission named first is still in scope here; it is the completion, not the end of its
  // life, that clears the active flag and lets the next recording in.
  ASSERT_TRUE(complete_recording_admission(*first, Outcome::Joined, Outcome::NotStarted, Outcome::Joined).ok());
  EXPECT_EQ(receipts(*gate), "5 joined, 5 unstarted, 5 joined");
  EXPECT_FALSE(gate->active);

  {
    auto second = admit_recording(gate);
    EXPECT_EQ(refusal(second), "admitted 6");
    // Ownership passes to moved, which is declared later and so destroyed first. Its drop is the
    // one that shuts the gate; the emptied second must then do nothing.
    auto moved = std::move(*second);  // the moved-from admission gives nothing up
    EXPECT_FALSE(gate->worker_cleanup_unconfirmed);
  }  // dropped while outstanding
  EXPECT_TRUE(gate->worker_cleanup_unconfirmed);
  EXPECT_TRUE(gate->restart_required());
  // Asked twice to show that a refusal does not clear the unconfirmed state: the second attempt
  // gets the same answer as the first.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(refusal(admit_recording(gate)),
              "code 1: recording cleanup is unconfirmed; restart is required before another recording");
}

// Completion is all or nothing. Whichever part is unconfirmed or has a poisoned ledger, no receipt
// is written, not even for the healthy parts checked before it, so a failed encoder still leaves
// "-, -, -".
TEST(RecordingGate, CompletionWritesTheReceiptsOrLeavesTheAdmissionOutstanding) {
  struct Case {
    const char* name;
    Outcome capture, audio, encoder;
    const char* poisoned;  // "capture", "audio", "encoder" or ""
    const char* error;
    const char* receipts;
  };
  // The value 9 is no outcome the enum names, and it must count as unconfirmed rather than pass as
  // joined or not started.
  const Case cases[] = {
      {"joined, not started, joined", Outcome::Joined, Outcome::NotStarted, Outcome::Joined, "", "",
       "1 joined, 1 unstarted, 1 joined"},
      {"capture unconfirmed", Outcome::Unconfirmed, Outcome::Joined, Outcome::Joined, "",
       "WGC callback teardown is unconfirmed", "-, -, -"},
      {"audio unconfirmed", Outcome::Joined, Outcome::Unconfirmed, Outcome::Joined, "",
       "WASAPI endpoint teardown is unconfirmed", "-, -, -"},
      {"encoder unconfirmed", Outcome::Joined, Outcome::Joined, Outcome::Unconfirmed, "",
       "Media Foundation encoder teardown is unconfirmed", "-, -, -"},
      {"an unknown value", Outcome::Joined, static_cast<Outcome>(9), Outcome::Joined, "",
       "WASAPI endpoint teardown is unconfirmed", "-, -, -"},
      {"capture ledger", Outcome::Joined, Outcome::Joined, Outcome::Joined, "capture",
       "WGC teardown ledger is poisoned", "-, -, -"},
      {"audio ledger", Outcome::Joined, Outcome::Joined, Outcome::Joined, "audio", "WASAPI teardown ledger is poisoned",
       "-, -, -"},
      {"encoder ledger", Outcome::Joined, Outcome::Joined, Outcome::Joined, "encoder",
       "encoder teardown ledger is poisoned", "-, -, -"},
  };
  for (const Case& c : cases) {
    auto gate = new_gate();
    const std::string poisoned = c.poisoned;
    // Poisoned before the admission on purpose: the admission is still granted, so a bad ledger
    // comes to light at completion and not at the start.
    gate->capture.poisoned = poisoned == "capture";
    gate->audio.poisoned = poisoned == "audio";
    gate->encoder.poisoned = poisoned == "encoder";
    {
      // The inner block ends the admission's life before the gate is examined. Inside it, a failed
      // completion leaves the admission outstanding and the gate active; after it, the effect of
      // the drop has been added.
      auto admission = admit_recording(gate);
      ASSERT_TRUE(admission.ok());
      Status done = complete_recording_admission(*admission, c.capture, c.audio, c.encoder);
      EXPECT_EQ(done.ok() ? "" : done.error().message, std::string(c.error)) << c.name;
      EXPECT_EQ(admission->outstanding(), !done.ok()) << c.name;
      EXPECT_EQ(gate->active.load(), !done.ok()) << c.name;
    }
    gate->capture.poisoned = gate->audio.poisoned = gate->encoder.poisoned = false;
    EXPECT_EQ(receipts(*gate), c.receipts) << c.name;
    // An empty error text marks the row that succeeds, so this expects the unconfirmed flag in
    // every other row.
    EXPECT_EQ(gate->worker_cleanup_unconfirmed, *c.error != '\0') << c.name << ": a failed completion shuts the gate";
  }
}

// Unlike a normal completion, this path writes receipt by receipt and stops at the first poisoned
// ledger. With audio poisoned, capture has its receipt already, and the encoder gets none although
// its own ledger is healthy.
TEST(RecordingGate, AnUnstartedRecordingWritesEmptyReceiptsUpToAPoisonedOne) {
  struct Case {
    const char* poisoned;
    const char* receipts;
    bool shut;
  };
  const Case cases[] = {{"", "1 unstarted, 1 unstarted, 1 unstarted", false},
                        {"audio", "1 unstarted, -, -", true},
                        {"encoder", "1 unstarted, 1 unstarted, -", true}};
  for (const Case& c : cases) {
    auto gate = new_gate();
    const std::string poisoned = c.poisoned;
    gate->audio.poisoned = poisoned == "audio";
    gate->encoder.poisoned = poisoned == "encoder";
    {
      auto admission = admit_recording(gate);
      ASSERT_TRUE(admission.ok());
      complete_unstarted_recording_admission(*admission);
      // The admission is used up even when a ledger was poisoned. The gate is then shut by the
      // call itself, not by a later drop of the admission.
      EXPECT_FALSE(admission->outstanding()) << c.poisoned;
    }
    gate->audio.poisoned = gate->encoder.poisoned = false;
    EXPECT_EQ(receipts(*gate), c.receipts) << c.poisoned;
    EXPECT_EQ(gate->worker_cleanup_unconfirmed, c.shut) << c.poisoned;
    // After a poisoned ledger the gate stays active as well as unconfirmed, so the failed attempt
    // is never taken for a finished recording.
    EXPECT_EQ(gate->active.load(), c.shut) << c.poisoned;
  }
}

// An admitted step raises a counter until it is released or dropped. The counter tells an update
// close that window work is still running, and the result given at release decides whether the
// gate stays usable.
TEST(RecordingGate, WindowStepsAreCountedAndAFailedOneShutsTheGate) {
  struct Case {
    const char* name;
    bool poisoned, update_close, callback_unconfirmed;
    const char* refusal;
  };
  // The first row sets all three obstacles and expects the text for poisoned, which is therefore
  // looked at first. A freeze and an earlier failed step share one text.
  const Case cases[] = {
      {"poisoned", true, true, true, "Recording countdown state is unconfirmed"},
      {"update close", false, true, false, "Recording countdown close is preparing or unconfirmed"},
      {"a step failed", false, false, true, "Recording countdown close is preparing or unconfirmed"},
      {"free", false, false, false, ""},
  };
  for (const Case& c : cases) {
    auto gate = new_gate();
    gate->poisoned = c.poisoned;
    if (c.update_close) gate->update_close = 3;
    gate->callback_cleanup_unconfirmed = c.callback_unconfirmed;
    auto step = admit_countdown_callback(gate);
    EXPECT_EQ(step.ok() ? "" : step.error().message, std::string(c.refusal)) << c.name;
    // A refused step must not be counted: nobody would hold an admission to bring the counter down
    // again, and an update close would be blocked for good.
    EXPECT_EQ(gate->countdown_callbacks.load(), step.ok() ? 1u : 0u) << c.name;
    // The argument says whether the step failed. False lowers the counter and leaves the gate
    // open.
    if (step.ok()) step->release(false);
    EXPECT_EQ(gate->countdown_callbacks.load(), 0u) << c.name;
  }

  auto gate = new_gate();
  {
    // The counter goes 2, then 1 at the first release, stays 1 at the second, and reaches 0 when
    // the other admission is dropped. The repeated release passes true to show that a late failure
    // is ignored too.
    auto ran = admit_countdown_callback(gate);
    auto never_ran = admit_countdown_callback(gate);
    ASSERT_TRUE(ran.ok() && never_ran.ok());
    EXPECT_EQ(gate->countdown_callbacks.load(), 2u);
    ran->release(false);
    ran->release(true);  // a second release changes nothing
    EXPECT_FALSE(gate->callback_cleanup_unconfirmed);
  }  // the other is dropped unreleased: its step never ran
  EXPECT_EQ(gate->countdown_callbacks.load(), 0u);
  // A drop without release counts as a failed step: the counter comes down, but the gate is shut
  // for recordings and for further window steps alike.
  EXPECT_TRUE(gate->callback_cleanup_unconfirmed);
  EXPECT_EQ(refusal(admit_recording(gate)),
            "code 1: recording cleanup is unconfirmed; restart is required before another recording");
  EXPECT_FALSE(admit_countdown_callback(gate).ok());
}

// Supplies a registry with an update preparation already begun, its operation number, and an
// unfrozen gate that has recorded nothing. GoogleTest builds a new fixture for every test, so a
// time-out or cancellation in one does not reach the next.
class RecordingUpdateCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto begun = preparing.begin();
    // A failed assertion in SetUp makes GoogleTest skip the test body, so no test runs with the
    // operation number left at 0.
    ASSERT_TRUE(begun.ok());
    operation = begun->operation;
  }
  // A recording that ended with every part joined.
  void record_one() {
    auto admission = admit_recording(gate);
    ASSERT_TRUE(admission.ok());
    ASSERT_TRUE(complete_recording_admission(*admission, Outcome::Joined, Outcome::Joined, Outcome::Joined).ok());
  }
  // Takes the freeze, reports the recording number it was taken at and lifts the freeze again, so
  // one test can call this repeatedly. After a refusal the gate is left as the refusal left it.
  std::string prepare(std::uint64_t op) {
    auto close = prepare_recording_update_close(gate, preparing.safety, op);
    if (!close.ok()) return close.error().message;
    gate->update_close.reset();
    return "frozen at " + std::to_string(close->generation);
  }

  update_safety::testing::Populated preparing;
  std::uint64_t operation = 0;
  SupervisorGateRef gate = new_gate();
};

// A gate at number 0 has no recording whose receipts could be missing, so the poisoned encoder
// ledger does not stand in the way. The next operation number was never begun, and the registry
// calls it stale.
TEST_F(RecordingUpdateCloseTest, BeforeAnyRecordingTheReceiptsAreNotAsked) {
  gate->encoder.poisoned = true;
  EXPECT_EQ(prepare(operation), "frozen at 0");
  EXPECT_EQ(prepare(operation + 1), "Core(StaleOperation)") << "the registry's refusal passes through";
}

TEST_F(RecordingUpdateCloseTest, RefusalTable) {
  const std::string busy = "Recording worker or callback cleanup is unconfirmed";
  struct Case {
    const char* name;
    // Changes one thing on a gate that has just finished recording 1. The receipts are present by
    // then, which the rows that reach through the optional value depend on.
    void (*arrange)(RecordingSupervisorGate& gate);
    std::string expected;
  };
  // A receipt numbered 0 is joined but belongs to another recording than 1, so it is refused like
  // an empty one. Poisoned ledgers have a text of their own.
  const Case cases[] = {
      {"all joined", [](RecordingSupervisorGate&) {}, "frozen at 1"},
      {"poisoned", [](RecordingSupervisorGate& g) { g.poisoned = true; }, "Recording close state is unconfirmed"},
      {"already frozen", [](RecordingSupervisorGate& g) { g.update_close = 99; }, busy},
      {"a recording runs", [](RecordingSupervisorGate& g) { g.active = true; }, busy},
      {"worker unconfirmed", [](RecordingSupervisorGate& g) { g.worker_cleanup_unconfirmed = true; }, busy},
      {"a step is running", [](RecordingSupervisorGate& g) { g.countdown_callbacks = 1; }, busy},
      {"a step failed", [](RecordingSupervisorGate& g) { g.callback_cleanup_unconfirmed = true; }, busy},
      {"capture poisoned", [](RecordingSupervisorGate& g) { g.capture.poisoned = true; },
       "WGC teardown state is unconfirmed"},
      {"capture of the last recording", [](RecordingSupervisorGate& g) { g.capture.value->first = 0; },
       "WGC teardown is not joined for this recording"},
      {"audio poisoned", [](RecordingSupervisorGate& g) { g.audio.poisoned = true; },
       "WASAPI teardown state is unconfirmed"},
      {"audio empty", [](RecordingSupervisorGate& g) { g.audio.value.reset(); },
       "WASAPI endpoint teardown is not joined for this recording"},
      {"encoder poisoned", [](RecordingSupervisorGate& g) { g.encoder.poisoned = true; },
       "encoder teardown state is unconfirmed"},
      {"encoder of the last recording", [](RecordingSupervisorGate& g) { g.encoder.value->first = 0; },
       "Media Foundation encoder teardown is not joined for this recording"},
  };
  for (const Case& c : cases) {
    // The arranged damage would carry over, so every row gets a new gate; the registry and its
    // operation stay the same throughout.
    gate = new_gate();
    record_one();
    c.arrange(*gate);
    EXPECT_EQ(prepare(operation), c.expected) << c.name;
  }
}

TEST_F(RecordingUpdateCloseTest, AFreezeShutsRecordingsAndWindowStepsUntilItIsDropped) {
  record_one();
  auto step = admit_countdown_callback(gate);
  ASSERT_TRUE(step.ok());
  EXPECT_EQ(prepare(operation), "Recording worker or callback cleanup is unconfirmed") << "a live step blocks it";
  step->release(false);

  RecordingWorkerUpdateHold hold;
  ASSERT_TRUE(hold.hold(gate, preparing.safety, operation).ok());
  // The second attempt is refused by the hold itself with its own code, and the first freeze stays
  // in force, as the refusals below show.
  EXPECT_EQ(hold.hold(gate, preparing.safety, operation).error().code, "RECORDING_WORKER_CLOSE_ALREADY_HELD");
  EXPECT_EQ(refusal(admit_recording(gate)), "code 2: recording cannot start during update close preparation");
  EXPECT_EQ(admit_countdown_callback(gate).error().message, "Recording countdown close is preparing or unconfirmed");
  hold.drop();
  EXPECT_FALSE(hold.holding());
  // The number is 2 because the attempt refused during the freeze used none. The admission is a
  // temporary dropped at the end of this statement, which shuts the gate, so a check added below
  // would find code 1.
  EXPECT_EQ(refusal(admit_recording(gate)), "admitted 2");
}

// The freeze checked again just before installing: each change since it
// was taken, alone, and the generation 0 of a program that never recorded,
// whose receipts are not asked.
TEST_F(RecordingUpdateCloseTest, CheckBeforeInstallingTable) {
  const auto check = [&](const RecordingUpdateClose& close) {
    auto checked = check_recording_update_close(close, preparing.safety);
    return checked.ok() ? std::string("ok") : checked.error().message;
  };
  {
    // Taking the freeze works while the preparation is still collecting answers, but the check
    // before installing does not pass until they have been given.
    auto close = prepare_recording_update_close(gate, preparing.safety, operation);
    ASSERT_TRUE(close.ok());
    EXPECT_EQ(check(*close), "Recording update operation changed") << "still preparing";
  }
  ASSERT_TRUE(preparing.ack_all(operation).ok());
  struct Case {
    const char* name;
    // False leaves the gate at number 0, the case where poisoned receipts must not matter.
    bool recorded;
    void (*arrange)(RecordingSupervisorGate& gate);
    std::string expected;
  };
  const Case cases[] = {
      {"unchanged", true, [](RecordingSupervisorGate&) {}, "ok"},
      {"never recorded, receipts unusable", false,
       [](RecordingSupervisorGate& g) { g.capture.poisoned = g.audio.poisoned = g.encoder.poisoned = true; }, "ok"},
      {"poisoned", true, [](RecordingSupervisorGate& g) { g.poisoned = true; }, "Recording close state is unconfirmed"},
      {"freeze lifted", true, [](RecordingSupervisorGate& g) { g.update_close.reset(); },
       "Recording update freeze changed"},
      {"worker unconfirmed", true, [](RecordingSupervisorGate& g) { g.worker_cleanup_unconfirmed = true; },
       "Recording cleanup became unconfirmed"},
      {"another recording", true, [](RecordingSupervisorGate& g) { g.generation = 2; }, "Recording generation changed"},
      {"capture poisoned", true, [](RecordingSupervisorGate& g) { g.capture.poisoned = true; },
       "WGC teardown state is unconfirmed"},
      {"capture of another recording", true, [](RecordingSupervisorGate& g) { g.capture.value->first = 0; },
       "WGC teardown receipt changed"},
      {"audio poisoned", true, [](RecordingSupervisorGate& g) { g.audio.poisoned = true; },
       "WASAPI teardown state is unconfirmed"},
      {"audio gone", true, [](RecordingSupervisorGate& g) { g.audio.value.reset(); }, "WASAPI teardown receipt changed"},
      {"encoder poisoned", true, [](RecordingSupervisorGate& g) { g.encoder.poisoned = true; },
       "encoder teardown state is unconfirmed"},
      {"encoder of another recording", true, [](RecordingSupervisorGate& g) { g.encoder.value->first = 5; },
       "Media Foundation encoder teardown receipt changed"},
      {"a window step runs", true, [](RecordingSupervisorGate& g) { g.countdown_callbacks = 1; },
       "Recording countdown callback cleanup became unconfirmed"},
  };
  for (const Case& c : cases) {
    gate = new_gate();
    // The recording has to come before the freeze, since a frozen gate refuses admissions. The
    // arranged change comes after it, so it is the check that meets the change and not the taking
    // of the freeze.
    if (c.recorded) record_one();
    auto close = prepare_recording_update_close(gate, preparing.safety, operation);
    ASSERT_TRUE(close.ok()) << c.name;
    c.arrange(*gate);
    EXPECT_EQ(check(*close), c.expected) << c.name;
  }
}

TEST_F(RecordingUpdateCloseTest, TheHoldChecksItsOwnFreeze) {
  ASSERT_TRUE(preparing.ack_all(operation).ok());
  RecordingWorkerUpdateHold hold;
  // With nothing held the check must fail rather than pass for want of anything to compare.
  EXPECT_EQ(hold.check(preparing.safety).error().code, "RECORDING_WORKER_CLOSE_NOT_HELD");
  ASSERT_TRUE(hold.hold(gate, preparing.safety, operation).ok());
  EXPECT_TRUE(hold.check(preparing.safety).ok());
  // Cancelling touches the registry and not the gate. The freeze is still held, yet the check
  // refuses, because the operation it was taken for is no longer current.
  ASSERT_TRUE(preparing.safety.cancel_update_preparation(operation).ok());
  EXPECT_EQ(hold.check(preparing.safety).error().message, "Core(StaleOperation)");
}

TEST_F(RecordingUpdateCloseTest, TheRegistrysRefusalsPassThroughUnchanged) {
  // Reaching the deadline exactly is already too late. The first request finds the time-out and is
  // told so; by the second the preparation is over and its number is merely stale.
  preparing.clock.advance(update_safety::UpdateSafety::kPreparationDeadlineMs);
  EXPECT_EQ(prepare(operation), "Core(Aborted(TimedOut))");
  EXPECT_EQ(prepare(operation), "Core(StaleOperation)") << "an aborted preparation";
  // A refused request must leave no freeze behind, or recordings would stay blocked for an update
  // that is not going ahead.
  EXPECT_FALSE(gate->update_close);
}

}  // namespace
}  // namespace vexlo::recording_session
