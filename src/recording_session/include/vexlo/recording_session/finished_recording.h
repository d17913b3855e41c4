#pragma once
// A finished recording's files: the receipts that prove they are the files
// the recorder wrote, their recording in the runtime, and the holds an
// update preparation takes on a ready quick recording so that no new
// recording can clear it while the update is prepared.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::recording_session {

using ReceiptRef = std::shared_ptr<const RecordingOutputReceipt>;

struct RecordingReceipts {
  ReceiptRef package, quick_output, quick_audio;
};

// Grants a presentation recording's package media to its project in the
// media grant store; nothing for other recordings. The error's message is
// the code.
Status persist_recording_package_grants(std::optional<RecordingMode> mode, const recording::RecordingOutcome& outcome);

// Issues the receipts of a finished recording: a presentation's package as
// recorded, a quick recording's video and separate audio held as they are
// now. The error's message is the code.
Result<RecordingReceipts> issue_recording_receipts(std::optional<RecordingMode> mode,
                                                   const recording::RecordingOutcome& outcome);

// An independent hold of the file a quick receipt names, proved to be the
// very file of the receipt.
Result<HeldQuickOutput> verify_quick_output_file(const RecordingOutputReceipt& receipt);

// Stores a finished recording's files and moves the phase to ready. Caller
// holds the runtime lock; the error's message is the refusal code.
Status record_recording_package(VideoRuntimeState& state, const recording::RecordingOutcome& outcome,
                                ReceiptRef package_receipt, ReceiptRef quick_output_receipt,
                                ReceiptRef quick_audio_receipt);

// Nothing when `operation` is the update preparation saved for installing
// and not past its deadline; else "QUICK_OUTPUT_OPERATION_CHANGED", or
// "QUICK_OUTPUT_" and the update-safety error.
using OperationCheck = std::function<Status(std::uint64_t operation)>;
OperationCheck update_operation_check(const update_safety::UpdateSafety& safety);

// A ready quick file held for an update operation; dropping it gives the
// gate back when this operation still holds it.
struct QuickCloseHold {
  QuickCloseHold(HeldQuickOutput file, ReceiptRef receipt, std::shared_ptr<CloseGate> gate, std::uint64_t operation,
                 std::uint64_t generation, int index);
  QuickCloseHold(const QuickCloseHold&) = delete;
  QuickCloseHold& operator=(const QuickCloseHold&) = delete;
  ~QuickCloseHold();

  HeldQuickOutput file;
  ReceiptRef receipt;
  std::shared_ptr<CloseGate> gate;
  std::uint64_t operation;
  std::uint64_t generation;
  int index;  // 0 the video, 1 the separate audio
};

// Null when there is nothing to hold. Caller holds the runtime lock.
Result<std::unique_ptr<QuickCloseHold>> quick_output_close_hold(VideoRuntimeState& state, const OperationCheck& check,
                                                                std::uint64_t operation);
Result<std::unique_ptr<QuickCloseHold>> quick_audio_close_hold(VideoRuntimeState& state, const OperationCheck& check,
                                                               std::uint64_t operation);
Status quick_output_close_preflight(const QuickCloseHold& hold, VideoRuntimeState& state, const OperationCheck& check);

// The update preflight's participant for quick media: it holds the ready
// quick files for one preparation until the preparation ends (`drop`).
class QuickMediaUpdateHold {
 public:
  Status hold(VideoRecordingState& state, const OperationCheck& check, std::uint64_t operation);
  void drop();
  bool holding() const { return operation_.has_value(); }

 private:
  std::optional<std::uint64_t> operation_;
  std::vector<std::unique_ptr<QuickCloseHold>> holds_;
};

}  // namespace vexlo::recording_session
