#pragma once
// The camera: the system's video capture devices (on Linux V4L2, in MJPEG
// or YUYV), every picture decoded; the newest one is kept for the preview,
// and while a recording is attached each picture is also encoded (VP9 in
// real time, VP8 where VP9 is missing) into a live WebM stream whose bytes
// go to the caller's sink in order, in pieces of about 250 ms.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::platform {

inline constexpr const char* kCameraError = "CAMERA_CAPTURE";

// A picture size and rate that a device offers.
struct CameraFormat {
  std::uint32_t width = 0, height = 0;
  double frame_rate = 0;
  bool operator==(const CameraFormat&) const = default;
};

struct CameraDeviceInfo {
  std::string id;    // the device path, "/dev/videoN"
  std::string name;  // the driver's card name
  std::vector<CameraFormat> formats;  // MJPEG and YUYV, without repeats
};

// The video capture devices present now; empty without any.
std::vector<CameraDeviceInfo> list_cameras();

// The newest picture, RGBA, at most `max_width` wide (aspect kept).
struct CameraPicture {
  std::uint32_t width = 0, height = 0;
  std::uint64_t sequence = 0;  // counts the decoded pictures
  std::string rgba;
};

struct CameraRecordingStats {
  std::uint64_t frames = 0;        // encoded pictures
  std::uint64_t bytes = 0;         // WebM bytes given to the sink
  double encode_cpu_seconds = 0;   // thread CPU time spent converting and encoding
  std::string codec;               // "vp9" or "vp8"
};

class CameraSession {
 public:
  // Receives the WebM bytes in order; an error stops the recording.
  using Sink = std::function<Status(std::string_view bytes)>;

  virtual ~CameraSession() = default;
  // Starts a WebM stream at `bitrate_kbps`; one at a time.
  virtual Status start_recording(std::uint32_t bitrate_kbps, Sink sink) = 0;
  // Drains the encoder, ends the stream and hands its last bytes to the
  // sink; the totals of the stream.
  virtual Result<CameraRecordingStats> stop_recording() = 0;
  // While paused no picture is encoded, and the stream's clock stands
  // still, so the paused time is not in the stream.
  virtual Status set_recording_paused(bool paused) = 0;
  virtual std::optional<CameraPicture> picture(std::uint32_t max_width) = 0;
  // The first failure of the reader, the encoder or the sink.
  virtual std::optional<Error> failure() = 0;
  virtual CameraFormat format() const = 0;
};

// Opens the device in the format (MJPEG preferred, YUYV otherwise).
Result<std::unique_ptr<CameraSession>> open_camera(const std::string& device, const CameraFormat& format);

// The one stand-in for a camera, for tests on machines without one: the
// MJPEG pictures that `program arguments...` writes to its standard output,
// taken through the same decoding and encoding as a device's.
Result<std::unique_ptr<CameraSession>> open_mjpeg_pipe_camera(const std::string& program,
                                                               const std::vector<std::string>& arguments,
                                                               const CameraFormat& format);

}  // namespace vexlo::platform
