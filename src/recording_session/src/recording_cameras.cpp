/*
 * Holds at most one open camera session for preview and recording, and feeds recorded bytes to the
 * webcam capture in order. A camera must be opened before it gives pictures or records; a
 * recording then writes through a feed created at its start, and stopping returns the bytes
 * reached plus the session's stats. While a feed is set, the camera can't be released or swapped.
 * One lock guards session, feed, device and mode.
 */
#include "vexlo/recording_session/recording_cameras.h"

#include <algorithm>

#include "vexlo/recording_session/camera_stream.h"

namespace vexlo::recording_session {

namespace {
Error camera_error(std::string text) { return make_error("CAMERA", std::move(text)); }

std::vector<OfferedCameraFormat> offered(const platform::CameraDeviceInfo& device) {
  std::vector<OfferedCameraFormat> out;
  for (const auto& f : device.formats) out.push_back({f.width, f.height, f.frame_rate});
  return out;
}
}  // namespace

// Sends slices of at most kCameraWriteSlice bytes, each at the offset reached so far. With a limit
// of 4, ten bytes from position 0 go out at 0, 4 and 8. Empty input sends nothing and succeeds.
Status CameraSpoolFeed::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::string_view slice = bytes.substr(0, kCameraWriteSlice);
    VX_ASSIGN_OR_RETURN(const WebcamStreamProgress ack,
                        write_camera_chunk(owner_, caller_, session_, position_, slice));
    // position_ moves only once the acknowledged total equals the old position plus this slice, so
    // it counts confirmed bytes only.
    if (ack.sessionId != session_ || ack.bytesWritten != position_ + slice.size())
      return camera_error("Camera write acknowledgement mismatch");
    position_ = ack.bytesWritten;
    bytes.remove_prefix(slice.size());
  }
  return {};
}

RecordingCameras::RecordingCameras()
    : lister_(&platform::list_cameras), opener_([](const std::string& device, const CameraMode& mode) {
        return platform::open_camera(device, {mode.width, mode.height, mode.frame_rate});
      }) {}

RecordingCameras::~RecordingCameras() {
  std::lock_guard l(lock_);
  session_.reset();  // joins its reader before the feed goes
}

Result<std::pair<std::string, CameraMode>> RecordingCameras::open(const std::string& device,
                                                                  const std::optional<CameraMode>& mode) {
  const auto devices = lister_();
  // An empty id takes the first listed camera; an empty list gives end, which the not-found check
  // below catches.
  auto it = device.empty() ? devices.begin()
                           : std::find_if(devices.begin(), devices.end(),
                                          [&](const platform::CameraDeviceInfo& d) { return d.id == device; });
  if (it == devices.end()) return camera_error("Camera not found");
  const auto modes = accepted_camera_modes(offered(*it));
  if (modes.empty()) return camera_error("Camera offers no usable mode");
  CameraMode chosen = modes.front();
  if (mode) {
    if (std::find(modes.begin(), modes.end(), *mode) == modes.end()) return camera_error("Camera mode unavailable");
    chosen = *mode;
  }
  std::lock_guard l(lock_);
  // This comes before the feed_ check, so asking again for the open camera and mode succeeds even
  // during a recording.
  if (session_ && device_ == it->id && mode_ == chosen) return std::make_pair(device_, mode_);
  if (feed_) return camera_error("Camera is recording");
  // The old session is dropped before the new one opens. If opening fails, no camera is open, and
  // device_ and mode_ are not consulted while session_ is empty.
  session_.reset();
  VX_ASSIGN_OR_RETURN(auto opened, opener_(it->id, chosen));
  session_ = std::move(opened);
  device_ = it->id;
  mode_ = chosen;
  return std::make_pair(device_, mode_);
}

void RecordingCameras::release() {
  std::lock_guard l(lock_);
  if (!feed_) session_.reset();
}

std::optional<platform::CameraPicture> RecordingCameras::picture(std::uint32_t max_width) {
  std::lock_guard l(lock_);
  if (!session_) return std::nullopt;
  return session_->picture(max_width);
}

Status RecordingCameras::start_recording(WebcamCapture& owner, std::uint64_t caller, std::uint64_t session,
                                         std::uint32_t bitrate_kbps) {
  std::lock_guard l(lock_);
  if (!session_) return camera_error("Camera is not open");
  if (feed_) return camera_error("Camera is already recording");
  auto feed = std::make_shared<CameraSpoolFeed>(owner, caller, session);
  // The callback shares ownership of the feed. feed_ is set only after success, so a failed start
  // leaves the camera releasable.
  VX_TRY(session_->start_recording(bitrate_kbps, [feed](std::string_view bytes) { return feed->write(bytes); }));
  feed_ = std::move(feed);
  return {};
}

Result<RecordedCamera> RecordingCameras::stop_recording() {
  std::lock_guard l(lock_);
  if (!session_ || !feed_) return camera_error("Camera is not recording");
  auto stats = session_->stop_recording();
  // The feed is cleared before the stats are checked, so a failed stop also ends the recording
  // state here.
  auto feed = std::move(feed_);
  feed_.reset();
  VX_TRY(stats);
  return RecordedCamera{feed->position(), *stats};
}

Status RecordingCameras::set_recording_paused(bool paused) {
  std::lock_guard l(lock_);
  if (!session_ || !feed_) return camera_error("Camera is not recording");
  return session_->set_recording_paused(paused);
}

}  // namespace vexlo::recording_session
