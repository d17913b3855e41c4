#pragma once
// The one gate through which native recordings are admitted and through
// which an update learns whether the last recording has really ended. One
// supervised recording at a time, numbered by a generation; the window
// steps of a recording that still run on the main loop are counted; three
// receipts say for which recording the capture, audio and encoder teardown
// was joined; and an update close freezes the gate.
//
// A recording or window step whose clean-up could not be confirmed shuts
// the gate until the program restarts: nothing may start on top of
// resources that may still be held.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::recording_session {

// For which recording generation one part's teardown was written, and
// whether it had anything to tear down (true: joined, false: never started).
struct TeardownReceipt {
  std::mutex lock;
  bool poisoned = false;  // a writer died mid-change: the receipt is unknown
  std::optional<std::pair<std::uint64_t, bool>> value;
};

struct RecordingSupervisorGate {
  std::mutex lock;
  bool poisoned = false;
  std::optional<std::uint64_t> update_close;  // the operation that froze the gate
  std::atomic<std::uint64_t> countdown_callbacks{0};
  std::atomic<std::uint64_t> generation{0};
  TeardownReceipt capture, audio, encoder;
  std::atomic<bool> active{false};
  bool worker_cleanup_unconfirmed = false;
  bool callback_cleanup_unconfirmed = false;

  // Either clean-up failed: a restart is needed before another recording.
  bool restart_required() {
    std::lock_guard l(lock);
    return worker_cleanup_unconfirmed || callback_cleanup_unconfirmed;
  }
};
using SupervisorGateRef = std::shared_ptr<RecordingSupervisorGate>;

// What a part's teardown came to at the end of a recording.
enum class TeardownOutcome : std::uint8_t { NotStarted = 0, Unconfirmed = 1, Joined = 2 };

// One admitted recording. Completing it writes the receipts and opens the
// gate again; dropping it while outstanding shuts the gate until a restart.
class RecordingAdmission {
 public:
  RecordingAdmission(SupervisorGateRef gate, std::uint64_t generation);
  RecordingAdmission(RecordingAdmission&& other) noexcept;
  RecordingAdmission& operator=(RecordingAdmission&&) = delete;
  RecordingAdmission(const RecordingAdmission&) = delete;
  ~RecordingAdmission();

  std::uint64_t generation() const { return generation_; }
  bool outstanding() const { return state_ == State::Outstanding; }

 private:
  enum class State : std::uint8_t { Outstanding, Completed, Empty };
  friend Status complete_recording_admission(RecordingAdmission&, TeardownOutcome, TeardownOutcome, TeardownOutcome);
  friend void complete_unstarted_recording_admission(RecordingAdmission&);

  SupervisorGateRef gate_;
  std::uint64_t generation_;
  State state_ = State::Outstanding;
};

// A window step of a running recording, counted while it lives. Its owner
// releases it with the step's result; one dropped unreleased (its step
// never ran) counts as failed.
class CountdownCallbackAdmission {
 public:
  explicit CountdownCallbackAdmission(SupervisorGateRef gate);
  CountdownCallbackAdmission(CountdownCallbackAdmission&& other) noexcept;
  CountdownCallbackAdmission& operator=(CountdownCallbackAdmission&&) = delete;
  CountdownCallbackAdmission(const CountdownCallbackAdmission&) = delete;
  ~CountdownCallbackAdmission();

  void release(bool failed);

 private:
  SupervisorGateRef gate_;
};

// The refusals of `admit_recording`: RECORDING_REFUSED with the refusal's
// message, and its number, 0 to 3, as the detail.
inline constexpr const char* kRecordingRefused = "RECORDING_REFUSED";
struct RecordingRefusalNumber {
  std::uint8_t value = 0;
  bool operator==(const RecordingRefusalNumber&) const = default;
};
Error recording_refusal(std::uint8_t number);
// The number of a refusal of `admit_recording`; 0 for another error.
std::uint8_t recording_refusal_number(const Error& error);

Result<RecordingAdmission> admit_recording(const SupervisorGateRef& gate);
// The error's message is the refusal text.
Result<CountdownCallbackAdmission> admit_countdown_callback(const SupervisorGateRef& gate);

// Writes the receipts of a recording whose capture ran. The error's message
// is the first unconfirmed part or poisoned receipt; the admission then
// stays outstanding.
Status complete_recording_admission(RecordingAdmission& admission, TeardownOutcome capture, TeardownOutcome audio,
                                    TeardownOutcome encoder);
// Writes the receipts of a recording that never started its capture.
void complete_unstarted_recording_admission(RecordingAdmission& admission);

// The gate frozen for one update close.
struct RecordingUpdateClose {
  SupervisorGateRef gate;
  std::uint64_t operation = 0;
  std::uint64_t generation = 0;
};
Result<RecordingUpdateClose> prepare_recording_update_close(const SupervisorGateRef& gate,
                                                            const update_safety::UpdateSafety& safety,
                                                            std::uint64_t operation);

// The freeze proved still in place just before the update is installed:
// the gate frozen for this operation, the preparation saved for it, no
// clean-up gone unconfirmed, the same recording generation with its three
// receipts (none asked before the first recording) and no window step left.
// The error's message is the first refusal ("Recording update freeze
// changed", "Recording generation changed", "WGC teardown receipt changed",
// ...), or the registry's refusal as its debug text.
Status check_recording_update_close(const RecordingUpdateClose& close, const update_safety::UpdateSafety& safety);

// The update preparation's hold on the recorder: the freeze of one update
// close, lifted again by `drop` (a later operation's freeze is left alone).
class RecordingWorkerUpdateHold {
 public:
  RecordingWorkerUpdateHold() = default;
  RecordingWorkerUpdateHold(const RecordingWorkerUpdateHold&) = delete;
  RecordingWorkerUpdateHold& operator=(const RecordingWorkerUpdateHold&) = delete;
  ~RecordingWorkerUpdateHold() { drop(); }

  // "RECORDING_WORKER_CLOSE_ALREADY_HELD" while it holds a freeze.
  Status hold(const SupervisorGateRef& gate, const update_safety::UpdateSafety& safety, std::uint64_t operation);
  void drop();
  bool holding() const { return held_.has_value(); }
  // check_recording_update_close of the freeze held; "RECORDING_WORKER_CLOSE_NOT_HELD"
  // without one.
  Status check(const update_safety::UpdateSafety& safety) const;

 private:
  std::optional<RecordingUpdateClose> held_;
};

}  // namespace vexlo::recording_session
