#include "vexlo/recording_session/camera_receipts.h"

#include "vexlo/media/recording_holds.h"

namespace vexlo::recording_session {

namespace {

Error receipt_error(std::string text) { return make_error("CAMERA_UPDATE", std::move(text)); }

struct Texts {
  const char* no_request;
  const char* stale;
  const char* no_preview;
  const char* validate_mismatch;
  const char* receipt_mismatch;
};
constexpr Texts kClose{"No native camera close request", "Stale camera close request", "No preview close request",
                       "Camera close request identity mismatch", "Camera close receipt identity mismatch"};
constexpr Texts kRollback{"No native camera rollback request", "Stale camera rollback request",
                          "No preview rollback request", "Camera rollback request identity mismatch",
                          "Camera rollback receipt identity mismatch"};

// The owner's freeze and requests still belong to this operation and
// generation; the owner's lock is held.
Status check_current(const WebcamCapture& owner, const std::optional<CameraRequestPair>& pair,
                     const CameraRequestAnswer& answer, const Texts& texts) {
  if (!pair || !pair->controls) return receipt_error(texts.no_request);
  if (pair->operation != answer.operation || pair->generation != answer.generation ||
      owner.update_close != answer.operation || owner.generation_counter != answer.generation)
    return receipt_error(texts.stale);
  return {};
}

// The request addressed to the answering window, when it is unanswered.
Result<CameraWindowRequest*> addressed_request(std::optional<CameraRequestPair>& pair,
                                               const CameraRequestAnswer& answer, const Texts& texts, bool receipt) {
  auto& request = answer.controls ? pair->controls : pair->preview;
  if (!request) return receipt_error(answer.controls ? texts.no_request : texts.no_preview);
  if (request->window != answer.window || request->challenge != answer.challenge || request->received)
    return receipt_error(receipt ? texts.receipt_mismatch : texts.validate_mismatch);
  return &*request;
}

// Only the saved phase of this very operation lets a window answer or the
// camera be frozen; a preparation still collecting saves is not enough.
Status check_saved_phase(const update_safety::UpdateSafety& safety, std::uint64_t operation,
                         const char* not_saved) {
  // The spool owner's check words the refusal; the camera's code stays.
  if (Status saved = media::check_saved_operation(
          safety, operation, {"Camera update deadline: ", "Camera update phase: ", not_saved});
      !saved.ok())
    return receipt_error(saved.error().code);
  return {};
}

// A receipt proves the phase before it looks at the request; a validation
// looks at the request first, as the window asks before it acts.
Status check_close(WebcamCapture& owner, const update_safety::UpdateSafety& safety, const CameraRequestAnswer& answer,
                   bool receipt) {
  constexpr const char* kChanged = "Camera update operation changed";
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return receipt_error("Camera owner poisoned");
  if (owner.rollback_requests) return receipt_error("Camera close rollback is pending");
  // A spool session open again since the freeze makes the request stale;
  // an armed recording that streamed nothing is none.
  if (owner.close_requests && owner.close_requests->controls && owner.stream) return receipt_error(kClose.stale);
  VX_TRY(check_current(owner, owner.close_requests, answer, kClose));
  if (receipt) VX_TRY(check_saved_phase(safety, answer.operation, kChanged));
  VX_ASSIGN_OR_RETURN(CameraWindowRequest * request, addressed_request(owner.close_requests, answer, kClose, receipt));
  if (!receipt) VX_TRY(check_saved_phase(safety, answer.operation, kChanged));
  if (receipt) request->received = true;
  return {};
}

Status check_rollback(WebcamCapture& owner, const CameraRequestAnswer& answer, bool receipt) {
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return receipt_error("Camera owner poisoned");
  VX_TRY(check_current(owner, owner.rollback_requests, answer, kRollback));
  VX_ASSIGN_OR_RETURN(CameraWindowRequest * request,
                      addressed_request(owner.rollback_requests, answer, kRollback, receipt));
  if (receipt) request->received = true;
  return {};
}

// One request per window there to answer, each with its own challenge.
Result<CameraRequestPair> new_request_pair(std::uint64_t operation, std::uint64_t generation,
                                           const CameraWindowHandles& windows, const ChallengeSource& challenge) {
  CameraRequestPair pair{operation, generation, std::nullopt, std::nullopt};
  for (auto [handle, slot] : {std::pair{windows.controls, &pair.controls}, std::pair{windows.preview, &pair.preview}}) {
    if (!handle || *handle == 0) continue;
    auto text = challenge();
    if (!text || text->empty()) return receipt_error("Camera update challenge unavailable");
    *slot = CameraWindowRequest{std::move(*text), *handle, false};
  }
  return pair;
}

}  // namespace

Result<CameraUpdateCloseHold> hold_camera_for_update_close(WebcamCapture& owner,
                                                           const update_safety::UpdateSafety& safety,
                                                           std::uint64_t operation) {
  // Held from the first check to the freeze, so nothing camera-related can
  // start in between.
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return receipt_error("Camera owner poisoned");
  lift_settled_update_close(owner);
  // A recording that ended leaves the owner armed with its native side
  // finished and nothing streamed: that is as idle as a new recording's
  // start takes it to be, not work awaiting finalisation.
  const bool idle = owner.state == CameraRecordingState::None ||
                    (owner.state == CameraRecordingState::Armed && !owner.native_active);
  if (owner.update_close || !idle || owner.window_admissions > 0)
    return receipt_error("Camera spool owner is active or awaiting native finalization");
  VX_TRY(check_saved_phase(safety, operation, "Camera update operation is not ready"));
  owner.update_close = operation;
  return CameraUpdateCloseHold{operation, owner.generation_counter};
}

Result<std::optional<CameraRequestPair>> issue_camera_close_requests(WebcamCapture& owner, std::uint64_t operation,
                                                                    const CameraWindowHandles& windows,
                                                                    const ChallengeSource& challenge) {
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return receipt_error("Camera owner poisoned");
  if (owner.update_close != operation) return receipt_error(kClose.stale);
  // Without the control bar no window could answer (its request comes first).
  if (!windows.controls || *windows.controls == 0) return std::optional<CameraRequestPair>();
  VX_ASSIGN_OR_RETURN(CameraRequestPair pair, new_request_pair(operation, owner.generation_counter, windows, challenge));
  owner.close_requests = pair;
  owner.rollback_requests.reset();
  return std::optional<CameraRequestPair>(std::move(pair));
}

Result<std::optional<CameraRequestPair>> issue_camera_rollback_requests(WebcamCapture& owner,
                                                                       std::uint64_t operation,
                                                                       const CameraWindowHandles& windows,
                                                                       const ChallengeSource& challenge) {
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return receipt_error("Camera owner poisoned");
  const bool closing = owner.update_close == operation && owner.close_requests &&
                       owner.close_requests->operation == operation;
  // Nothing was asked of the windows, or no control bar is left to answer:
  // the freeze is lifted here.
  if (!closing || !windows.controls || *windows.controls == 0) {
    if (owner.update_close == operation) {
      owner.update_close.reset();
      owner.close_requests.reset();
      owner.rollback_requests.reset();
    }
    return std::optional<CameraRequestPair>();
  }
  VX_ASSIGN_OR_RETURN(CameraRequestPair pair,
                      new_request_pair(operation, owner.close_requests->generation, windows, challenge));
  owner.rollback_requests = pair;
  return std::optional<CameraRequestPair>(std::move(pair));
}

void store_camera_close_requests(WebcamCapture& owner, CameraRequestPair requests) {
  std::lock_guard l(owner.lock);
  owner.close_requests = std::move(requests);
}

void store_camera_rollback_requests(WebcamCapture& owner, CameraRequestPair requests) {
  std::lock_guard l(owner.lock);
  owner.rollback_requests = std::move(requests);
}

Status validate_camera_close_request(WebcamCapture& owner, const update_safety::UpdateSafety& safety,
                                     const CameraRequestAnswer& answer) {
  return check_close(owner, safety, answer, false);
}

Status accept_camera_close_receipt(WebcamCapture& owner, const update_safety::UpdateSafety& safety,
                                   const CameraRequestAnswer& answer) {
  return check_close(owner, safety, answer, true);
}

Status validate_camera_rollback_request(WebcamCapture& owner, const CameraRequestAnswer& answer) {
  return check_rollback(owner, answer, false);
}

Status accept_camera_rollback_receipt(WebcamCapture& owner, const CameraRequestAnswer& answer) {
  return check_rollback(owner, answer, true);
}

}  // namespace vexlo::recording_session
