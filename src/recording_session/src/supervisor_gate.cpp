/*
 * Decides when a recording may start and when an update may close recording down. Admission sets
 * `active` and takes the next generation number; completion stores that number in three teardown
 * receipts and then clears `active`. An update close is granted when no recording is active, no
 * countdown callback is counted, no cleanup is in doubt and the receipts carry the current
 * generation. It then stores its operation number in the gate, which refuses new recordings and
 * callbacks until the hold is dropped. Where the gate's lock and a receipt's lock are held
 * together, the gate's is taken first.
 */
#include "vexlo/recording_session/supervisor_gate.h"

#include <iterator>
#include <limits>
#include <string>

#include "vexlo/update_safety/coordinator.h"

namespace vexlo::recording_session {

namespace {

Error gate_error(std::string text) { return make_error("RECORDING_SUPERVISOR", std::move(text)); }

// Leaves `active` as it is, so a gate whose recording never completed stays occupied and
// admit_recording answers 1 instead of 0. It takes the gate's lock itself, so the caller must not
// hold that lock.
void mark_worker_cleanup_unconfirmed(RecordingSupervisorGate& gate) {
  std::lock_guard l(gate.lock);
  gate.worker_cleanup_unconfirmed = true;
}

// "capture", "audio" and "encoder" in the order every check uses.
struct ReceiptPart {
  // A pointer to member, so one loop can reach each of the gate's receipts along with the texts
  // that belong to it.
  TeardownReceipt RecordingSupervisorGate::*receipt;
  const char* poisoned;     // the receipt lock is unusable (update close)
  const char* not_joined;   // empty or another generation (update close)
  const char* unconfirmed;  // the outcome was not confirmed (completion)
  const char* ledger;       // the receipt lock is unusable (completion)
};
// The index is shared: outcomes[] in complete_recording_admission and kChanged[] in
// check_recording_update_close are read with the same i. It is also the order in which the receipt
// locks are taken together, so moving a row changes both the pairing and the lock order.
constexpr ReceiptPart kParts[] = {
    {&RecordingSupervisorGate::capture, "WGC teardown state is unconfirmed",
     "WGC teardown is not joined for this recording", "WGC callback teardown is unconfirmed",
     "WGC teardown ledger is poisoned"},
    {&RecordingSupervisorGate::audio, "WASAPI teardown state is unconfirmed",
     "WASAPI endpoint teardown is not joined for this recording", "WASAPI endpoint teardown is unconfirmed",
     "WASAPI teardown ledger is poisoned"},
    {&RecordingSupervisorGate::encoder, "encoder teardown state is unconfirmed",
     "Media Foundation encoder teardown is not joined for this recording",
     "Media Foundation encoder teardown is unconfirmed", "encoder teardown ledger is poisoned"},
};

}  // namespace

RecordingAdmission::RecordingAdmission(SupervisorGateRef gate, std::uint64_t generation)
    : gate_(std::move(gate)), generation_(generation) {}

// Takes over the duty to complete. The source becomes Empty, otherwise its destructor would report
// the still running recording as unconfirmed cleanup.
RecordingAdmission::RecordingAdmission(RecordingAdmission&& other) noexcept
    : gate_(std::move(other.gate_)), generation_(other.generation_), state_(other.state_) {
  other.state_ = State::Empty;
}

RecordingAdmission::~RecordingAdmission() {
  // An admission destroyed without being completed proves nothing about its teardown. `active`
  // stays true, so no later recording is admitted by this gate.
  if (state_ == State::Outstanding && gate_) mark_worker_cleanup_unconfirmed(*gate_);
}

CountdownCallbackAdmission::CountdownCallbackAdmission(SupervisorGateRef gate) : gate_(std::move(gate)) {}

CountdownCallbackAdmission::CountdownCallbackAdmission(CountdownCallbackAdmission&& other) noexcept
    : gate_(std::move(other.gate_)) {}

// Counts as a failure unless release(false) ran first, so a callback that leaves early, for
// example by an exception, is recorded as unconfirmed.
CountdownCallbackAdmission::~CountdownCallbackAdmission() { release(true); }

// The gate reference doubles as the "still counted" mark. It is reset at the end, so an explicit
// release followed by the destructor lowers the counter once, not twice.
void CountdownCallbackAdmission::release(bool failed) {
  if (!gate_) return;
  // The flag is set before the counter drops. A reader that sees zero callbacks and then reads the
  // flag under the lock therefore can't miss a failure.
  if (failed) {
    std::lock_guard l(gate_->lock);
    gate_->callback_cleanup_unconfirmed = true;
  }
  gate_->countdown_callbacks.fetch_sub(1);
  gate_.reset();
}

// Numbers 0 to 2 have their own text and any other number, such as the 3 used for a poisoned gate,
// keeps the default. The number travels as error detail, so callers needn't compare texts.
Error recording_refusal(std::uint8_t number) {
  const char* text = "recording update close state is unconfirmed";
  switch (number) {
    case 0: text = "recording supervisor is still active or cleaning up"; break;
    case 1: text = "recording cleanup is unconfirmed; restart is required before another recording"; break;
    case 2: text = "recording cannot start during update close preparation"; break;
    default: break;
  }
  return make_error(kRecordingRefused, text, RecordingRefusalNumber{number});
}

// An error without the detail also yields 0, the number of "still active", so check the error's
// kind first where that difference matters.
std::uint8_t recording_refusal_number(const Error& error) {
  const auto* number = detail_of<RecordingRefusalNumber>(error);
  return number ? number->value : 0;
}

// The gate's lock is held throughout, as in prepare_recording_update_close, so a recording can't
// slip in between that function's checks and its storing of the operation.
Result<RecordingAdmission> admit_recording(const SupervisorGateRef& gate) {
  std::lock_guard l(gate->lock);
  if (gate->poisoned) return recording_refusal(3);
  if (gate->update_close) return recording_refusal(2);
  if (gate->callback_cleanup_unconfirmed) return recording_refusal(1);
  bool idle = false;
  // Claims the single recording slot. The worker flag is consulted just when the slot is taken,
  // which is enough because the paths that set it leave `active` true.
  if (!gate->active.compare_exchange_strong(idle, true))
    return recording_refusal(gate->worker_cleanup_unconfirmed ? 1 : 0);
  std::uint64_t current = gate->generation.load();
  do {
    if (current == std::numeric_limits<std::uint64_t>::max()) {
      // Numbers would repeat: the gate stays active and shut until a restart.
      gate->worker_cleanup_unconfirmed = true;
      return recording_refusal(1);
    }
  } while (!gate->generation.compare_exchange_weak(current, current + 1));
  // The admission carries the number it was given: with a stored generation of 4 the gate moves to
  // 5 and the receipts must later say 5.
  return RecordingAdmission(gate, current + 1);
}

Result<CountdownCallbackAdmission> admit_countdown_callback(const SupervisorGateRef& gate) {
  std::lock_guard l(gate->lock);
  if (gate->poisoned) return gate_error("Recording countdown state is unconfirmed");
  if (gate->update_close || gate->callback_cleanup_unconfirmed)
    return gate_error("Recording countdown close is preparing or unconfirmed");
  // Counted under the same lock that guards `update_close`, so an update close either sees this
  // callback or has already refused it.
  gate->countdown_callbacks.fetch_add(1);
  return CountdownCallbackAdmission(gate);
}

// Succeeds when each part was joined or never started. On any refusal the admission stays
// outstanding and no receipt has been written, so dropping it afterwards marks the cleanup as
// unconfirmed.
Status complete_recording_admission(RecordingAdmission& admission, TeardownOutcome capture, TeardownOutcome audio,
                                    TeardownOutcome encoder) {
  if (!admission.outstanding()) return gate_error("recording admission is not outstanding");
  const TeardownOutcome outcomes[] = {capture, audio, encoder};
  for (std::size_t i = 0; i < 3; ++i)
    if (outcomes[i] != TeardownOutcome::NotStarted && outcomes[i] != TeardownOutcome::Joined)
      return gate_error(kParts[i].unconfirmed);
  RecordingSupervisorGate& gate = *admission.gate_;
  // All three are held together so that no reader sees a mix of two
  // recordings' receipts.
  std::unique_lock<std::mutex> locks[3];
  for (std::size_t i = 0; i < 3; ++i) {
    TeardownReceipt& receipt = gate.*kParts[i].receipt;
    locks[i] = std::unique_lock(receipt.lock);
    if (receipt.poisoned) return gate_error(kParts[i].ledger);
  }
  // Written after all three locks are held and found usable. The flag beside the generation is
  // true for Joined and false for NotStarted; the update checks compare the generation alone, so
  // both count as finished.
  for (std::size_t i = 0; i < 3; ++i)
    (gate.*kParts[i].receipt).value.emplace(admission.generation_, outcomes[i] == TeardownOutcome::Joined);
  admission.state_ = RecordingAdmission::State::Completed;
  // Comes after the receipts, so whoever sees an idle gate finds this generation's receipts in
  // place.
  gate.active.store(false);
  return {};
}

// For an admission whose workers never ran: stores the receipts as not joined and frees the slot.
// Calling it on an admission that is no longer outstanding does nothing.
void complete_unstarted_recording_admission(RecordingAdmission& admission) {
  if (!admission.outstanding()) return;
  RecordingSupervisorGate& gate = *admission.gate_;
  {
    std::unique_lock<std::mutex> locks[3];
    bool written = true;
    for (std::size_t i = 0; i < 3 && written; ++i) {
      TeardownReceipt& receipt = gate.*kParts[i].receipt;
      locks[i] = std::unique_lock(receipt.lock);
      if (receipt.poisoned) written = false;
      else receipt.value.emplace(admission.generation_, false);
    }
    if (written) {
      admission.state_ = RecordingAdmission::State::Completed;
      gate.active.store(false);
      return;
    }
  }
  // Reached after the receipt locks are released, because the flag needs the gate's lock and
  // prepare_recording_update_close takes that one first; the reverse order could deadlock. Empty
  // keeps the destructor from reporting the same failure again.
  admission.state_ = RecordingAdmission::State::Empty;
  mark_worker_cleanup_unconfirmed(gate);
}

Result<RecordingUpdateClose> prepare_recording_update_close(const SupervisorGateRef& gate,
                                                            const update_safety::UpdateSafety& safety,
                                                            std::uint64_t operation) {
  std::lock_guard l(gate->lock);
  if (gate->poisoned) return gate_error("Recording close state is unconfirmed");
  if (gate->update_close || gate->active.load() || gate->worker_cleanup_unconfirmed ||
      gate->countdown_callbacks.load() != 0 || gate->callback_cleanup_unconfirmed)
    return gate_error("Recording worker or callback cleanup is unconfirmed");
  const std::uint64_t generation = gate->generation.load();
  // Generation 0 means no recording has been admitted, so there are no receipts to ask for.
  if (generation != 0) {
    for (const ReceiptPart& part : kParts) {
      TeardownReceipt& receipt = (*gate).*part.receipt;
      std::lock_guard r(receipt.lock);
      if (receipt.poisoned) return gate_error(part.poisoned);
      // A receipt from an older recording is no proof for the latest one: with generation 5, a
      // receipt that says 4 is refused.
      if (!receipt.value || receipt.value->first != generation) return gate_error(part.not_joined);
    }
  }
  if (auto s = safety.enforce_preparation_deadline(operation); !s.ok()) return gate_error(text_of_error(s.error()));
  auto phase = safety.snapshot_update_phase();
  if (!phase.ok()) return gate_error(text_of_error(phase.error()));
  using update_safety::UpdatePhase;
  if (!update_safety::update_phase_eq(*phase, UpdatePhase::with(UpdatePhase::Name::Preparing, operation)) &&
      !update_safety::update_phase_eq(*phase, UpdatePhase::with(UpdatePhase::Name::Saved, operation)))
    return gate_error("Recording update operation is not ready");
  // The last step, so a refusal above leaves the gate open for recordings.
  gate->update_close = operation;
  return RecordingUpdateClose{gate, operation, generation};
}

// Proves that a close granted earlier still holds. It changes nothing in the gate, so it can be
// repeated.
Status check_recording_update_close(const RecordingUpdateClose& close, const update_safety::UpdateSafety& safety) {
  RecordingSupervisorGate& gate = *close.gate;
  {
    std::lock_guard l(gate.lock);
    if (gate.poisoned) return gate_error("Recording close state is unconfirmed");
    // An empty `update_close` also differs from the operation, so a close that was dropped is
    // refused here as well.
    if (gate.update_close != close.operation) return gate_error("Recording update freeze changed");
  }
  // The registry's lock is never taken under the gate's.
  if (auto s = safety.enforce_preparation_deadline(close.operation); !s.ok()) return gate_error(text_of_error(s.error()));
  auto phase = safety.snapshot_update_phase();
  if (!phase.ok()) return gate_error(text_of_error(phase.error()));
  using update_safety::UpdatePhase;
  // Stricter than the preparation, which also accepts Preparing: by now the operation must have
  // reached Saved.
  if (!update_safety::update_phase_eq(*phase, UpdatePhase::with(UpdatePhase::Name::Saved, close.operation)))
    return gate_error("Recording update operation changed");
  {
    std::lock_guard l(gate.lock);
    if (gate.worker_cleanup_unconfirmed || gate.callback_cleanup_unconfirmed)
      return gate_error("Recording cleanup became unconfirmed");
  }
  const std::uint64_t generation = gate.generation.load();
  if (generation != close.generation) return gate_error("Recording generation changed");
  if (generation != 0) {
    static constexpr const char* kChanged[] = {"WGC teardown receipt changed", "WASAPI teardown receipt changed",
                                               "Media Foundation encoder teardown receipt changed"};
    for (std::size_t i = 0; i < std::size(kParts); ++i) {
      TeardownReceipt& receipt = gate.*kParts[i].receipt;
      std::lock_guard r(receipt.lock);
      if (receipt.poisoned) return gate_error(kParts[i].poisoned);
      if (!receipt.value || receipt.value->first != generation) return gate_error(kChanged[i]);
    }
  }
  if (gate.countdown_callbacks.load() != 0) return gate_error("Recording countdown callback cleanup became unconfirmed");
  {
    // Read again after the counter, since a callback that failed during the checks above sets the
    // flag before it lowers the count.
    std::lock_guard l(gate.lock);
    if (gate.callback_cleanup_unconfirmed) return gate_error("Recording countdown callback cleanup became unconfirmed");
  }
  return {};
}

Status RecordingWorkerUpdateHold::check(const update_safety::UpdateSafety& safety) const {
  if (!held_) return make_error("RECORDING_WORKER_CLOSE_NOT_HELD", "RECORDING_WORKER_CLOSE_NOT_HELD");
  return check_recording_update_close(*held_, safety);
}

// Holds one close at a time. If the preparation is refused, `held_` stays empty and another
// attempt is possible.
Status RecordingWorkerUpdateHold::hold(const SupervisorGateRef& gate, const update_safety::UpdateSafety& safety,
                                       std::uint64_t operation) {
  if (held_) return make_error("RECORDING_WORKER_CLOSE_ALREADY_HELD", "RECORDING_WORKER_CLOSE_ALREADY_HELD");
  VX_ASSIGN_OR_RETURN(RecordingUpdateClose close, prepare_recording_update_close(gate, safety, operation));
  held_ = std::move(close);
  return {};
}

void RecordingWorkerUpdateHold::drop() {
  if (!held_) return;
  {
    std::lock_guard l(held_->gate->lock);
    // Reopens the gate just when it still carries this hold's operation, so a freeze that belongs
    // to another operation is left alone.
    if (held_->gate->update_close == held_->operation) held_->gate->update_close.reset();
  }
  held_.reset();
}

}  // namespace vexlo::recording_session
