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
  if (owner.close_requests && owner.close_requests->controls && owner.state != CameraRecordingState::None)
    return receipt_error(kClose.stale);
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

}  // namespace

Result<CameraUpdateCloseHold> hold_camera_for_update_close(WebcamCapture& owner,
                                                           const update_safety::UpdateSafety& safety,
                                                           std::uint64_t operation) {
  // Held from the first check to the freeze, so nothing camera-related can
  // start in between.
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return receipt_error("Camera owner poisoned");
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
