#include "vexlo/recording_session/camera_receipts.h"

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

// The request addressed to the answering window, when it is current and
// unanswered; the owner's lock is held.
Result<CameraWindowRequest*> addressed_request(WebcamCapture& owner, std::optional<CameraRequestPair>& pair,
                                               const CameraRequestAnswer& answer, const Texts& texts, bool receipt) {
  if (!pair) return receipt_error(texts.no_request);
  if (pair->operation != answer.operation || pair->generation != answer.generation ||
      owner.update_close != answer.operation || owner.generation_counter != answer.generation)
    return receipt_error(texts.stale);
  auto& request = answer.controls ? pair->controls : pair->preview;
  if (!request) return receipt_error(answer.controls ? texts.no_request : texts.no_preview);
  if (request->window != answer.window || request->challenge != answer.challenge || request->received)
    return receipt_error(receipt ? texts.receipt_mismatch : texts.validate_mismatch);
  return &*request;
}

Status check_close(WebcamCapture& owner, const update_safety::UpdateSafety& safety, const CameraRequestAnswer& answer,
                   bool receipt) {
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return receipt_error("Camera owner poisoned");
  if (owner.rollback_requests) return receipt_error("Camera close rollback is pending");
  if (owner.close_requests && owner.state != CameraRecordingState::None) return receipt_error(kClose.stale);
  VX_ASSIGN_OR_RETURN(CameraWindowRequest * request,
                      addressed_request(owner, owner.close_requests, answer, kClose, receipt));
  if (auto deadline = safety.enforce_preparation_deadline(answer.operation); !deadline.ok())
    return receipt_error("Camera update deadline: " + deadline.error().debug_text());
  auto phase = safety.snapshot_update_phase();
  if (!phase.ok()) return receipt_error("Camera update phase: " + phase.error().debug_text());
  if (phase->name == update_safety::UpdatePhase::Name::Idle || phase->operation != answer.operation)
    return receipt_error("Camera update operation changed");
  if (receipt) request->received = true;
  return {};
}

Status check_rollback(WebcamCapture& owner, const CameraRequestAnswer& answer, bool receipt) {
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return receipt_error("Camera owner poisoned");
  VX_ASSIGN_OR_RETURN(CameraWindowRequest * request,
                      addressed_request(owner, owner.rollback_requests, answer, kRollback, receipt));
  if (receipt) request->received = true;
  return {};
}

}  // namespace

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
