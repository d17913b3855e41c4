#include "vexlo/recording_session/camera_owner.h"

#include <limits>

namespace vexlo::recording_session {

namespace {
Error camera_refused(std::string text) { return make_error("CAMERA_OWNER", std::move(text)); }
}  // namespace

Result<std::uint64_t> begin_camera_recording(CameraOwner& owner) {
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return camera_refused("Camera owner poisoned");
  if (owner.unfinished) return camera_refused("Camera recording is still finishing");
  if (owner.generation == std::numeric_limits<std::uint64_t>::max())
    return camera_refused("Camera recording generation exhausted");
  owner.unfinished = ++owner.generation;
  return owner.generation;
}

Status set_camera_recording_outcome(CameraOwner& owner, std::uint64_t generation, Result<std::string> outcome) {
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return camera_refused("Camera owner poisoned");
  if (owner.unfinished != generation) return camera_refused("Stale camera recording generation");
  owner.outcomes.insert_or_assign(generation, std::move(outcome));
  owner.unfinished.reset();
  return {};
}

bool camera_owner_busy(CameraOwner& owner) {
  std::lock_guard l(owner.lock);
  return owner.poisoned || owner.unfinished.has_value();
}

std::string format_recording_cleanup_error(const std::string& error, const std::string& detail) {
  return error + "; recording cleanup " + detail;
}

std::string format_recording_cleanup_failure(const std::string& error, const std::string& detail) {
  return error + "; recording cleanup: " + detail;
}

}  // namespace vexlo::recording_session
