#pragma once
// The program's camera for a presentation recording: one device open at a
// time (the launcher's thumbnails, the preview and the recording share it),
// its newest picture for the pages, and the recording of its WebM stream
// into the control bar's webcam stream, chunk by chunk through the same
// checks as a page's writes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/platform/camera_capture.h"
#include "vexlo/recording_session/camera_modes.h"
#include "vexlo/recording_session/camera_owner.h"

namespace vexlo::recording_session {

inline constexpr std::uint64_t kCameraWriteSlice = std::uint64_t{4} << 20;  // 4 MiB

// Appends a WebM stream to the webcam stream `session` of the owner, in
// slices of at most 4 MiB; each acknowledgement must confirm exactly the
// bytes sent so far ("Camera write acknowledgement mismatch").
class CameraSpoolFeed {
 public:
  CameraSpoolFeed(WebcamCapture& owner, std::uint64_t caller, std::uint64_t session)
      : owner_(owner), caller_(caller), session_(session) {}
  Status write(std::string_view bytes);
  std::uint64_t position() const { return position_; }

 private:
  WebcamCapture& owner_;
  std::uint64_t caller_, session_;
  std::uint64_t position_ = 0;
};

struct RecordedCamera {
  std::uint64_t total_bytes = 0;
  platform::CameraRecordingStats stats;
};

class RecordingCameras {
 public:
  using Opener = std::function<Result<std::unique_ptr<platform::CameraSession>>(const std::string& device,
                                                                                const CameraMode& mode)>;
  using Lister = std::function<std::vector<platform::CameraDeviceInfo>()>;
  RecordingCameras();
  RecordingCameras(Lister lister, Opener opener) : lister_(std::move(lister)), opener_(std::move(opener)) {}
  ~RecordingCameras();

  std::vector<platform::CameraDeviceInfo> devices() { return lister_(); }
  // Opens `device` (the first one when empty) in `mode` (its first
  // accepted mode when none); the open one is kept when it already matches.
  Result<std::pair<std::string, CameraMode>> open(const std::string& device, const std::optional<CameraMode>& mode);
  // Closes the camera unless a recording holds it.
  void release();
  std::optional<platform::CameraPicture> picture(std::uint32_t max_width);

  Status start_recording(WebcamCapture& owner, std::uint64_t caller, std::uint64_t session, std::uint32_t bitrate_kbps);
  Result<RecordedCamera> stop_recording();
  // Follows the recording's pauses: the paused time stays out of the stream.
  Status set_recording_paused(bool paused);

 private:
  Lister lister_;
  Opener opener_;
  std::mutex lock_;
  std::string device_;
  CameraMode mode_;
  std::unique_ptr<platform::CameraSession> session_;
  std::shared_ptr<CameraSpoolFeed> feed_;
};

}  // namespace vexlo::recording_session
