#include "vexlo/recording_session/camera_owner.h"

#include <limits>

namespace vexlo::recording_session {

namespace {
Error camera_refused(std::string text) { return make_error("CAMERA_OWNER", std::move(text)); }
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
}  // namespace

Result<std::uint64_t> begin_camera_recording(WebcamCapture& owner, std::uint64_t owner_window,
                                             const std::filesystem::path& spool_folder) {
  if (owner_window == 0 || !spool_folder.is_absolute()) return camera_refused("Invalid native camera owner");
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return camera_refused("Camera owner poisoned");
  lift_settled_update_close(owner);
  if (owner.update_close) return camera_refused("Camera cannot start during update close preparation");
  const bool idle = owner.state == CameraRecordingState::None ||
                    (owner.state == CameraRecordingState::Armed && !owner.native_active);
  if (!idle) return camera_refused("Previous webcam is still preserving data");
  if (owner.generation_counter == kMax) return camera_refused("Camera generation exhausted");
  owner.generation_counter += 1;
  owner.stream.reset();
  owner.state = CameraRecordingState::Armed;
  owner.spool_folder = spool_folder;
  owner.outcome.reset();
  owner.keep_in_spool = false;
  owner.generation = owner.generation_counter;
  owner.owner_window = owner_window;
  owner.native_active = true;
  return owner.generation;
}

namespace {

Status record_outcome(WebcamCapture& owner, std::uint64_t generation, std::optional<std::filesystem::path> project,
                      bool keep_in_spool) {
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return camera_refused("Camera owner poisoned");
  if (owner.state == CameraRecordingState::None) return camera_refused("Camera recording missing");
  if (generation != owner.generation) return camera_refused("Stale camera recording");
  owner.native_active = false;
  owner.outcome = std::move(project);
  owner.keep_in_spool = keep_in_spool;
  return {};
}

}  // namespace

Status set_camera_recording_outcome(WebcamCapture& owner, std::uint64_t generation,
                                    std::optional<std::filesystem::path> project) {
  return record_outcome(owner, generation, std::move(project), false);
}

Status keep_camera_recording_in_spool(WebcamCapture& owner, std::uint64_t generation) {
  return record_outcome(owner, generation, std::nullopt, true);
}

bool camera_stream_pending(WebcamCapture& owner) {
  std::lock_guard l(owner.lock);
  return owner.poisoned || owner.state == CameraRecordingState::Streaming ||
         owner.state == CameraRecordingState::Sealed;
}

bool camera_owner_busy(WebcamCapture& owner) {
  std::lock_guard l(owner.lock);
  return owner.poisoned || owner.state == CameraRecordingState::Streaming ||
         owner.state == CameraRecordingState::Sealed ||
         (owner.state == CameraRecordingState::Armed && owner.native_active);
}

Result<CameraWindowAdmission> admit_camera_window_lifecycle(WebcamCapture& owner) {
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return camera_refused("Camera owner poisoned");
  lift_settled_update_close(owner);
  if (owner.update_close) return camera_refused("Camera window lifecycle is frozen for update");
  if (owner.window_admissions == kMax) return camera_refused("Camera window admission overflow");
  owner.window_admissions += 1;
  return CameraWindowAdmission(&owner);
}

CameraWindowAdmission::~CameraWindowAdmission() {
  if (!owner_) return;
  std::lock_guard l(owner_->lock);
  if (!owner_->poisoned && owner_->window_admissions > 0) owner_->window_admissions -= 1;
}

void lift_settled_update_close(WebcamCapture& owner) {
  if (!owner.rollback_requests) return;
  const CameraRequestPair& pair = *owner.rollback_requests;
  const auto answered = [](const std::optional<CameraWindowRequest>& r) { return !r || r->received; };
  if (!answered(pair.controls) || !answered(pair.preview)) return;
  owner.update_close.reset();
  owner.close_requests.reset();
  owner.rollback_requests.reset();
}

void clear_update_close(WebcamCapture& owner) {
  std::lock_guard l(owner.lock);
  owner.update_close.reset();
  owner.close_requests.reset();
  owner.rollback_requests.reset();
}

std::string format_recording_cleanup_error(const std::string& error, const std::string& detail) {
  return error + "; recording cleanup " + detail;
}

std::string format_recording_cleanup_failure(const std::string& error, const std::string& detail) {
  return error + "; recording cleanup: " + detail;
}

}  // namespace vexlo::recording_session
