#pragma once
// The camera-related recording windows as the webcam commands reach them:
// the native handles that identify a calling window, and the camera
// preview (built hidden, shown topmost, placed in a monitor's corner, made
// to take or pass the pointer). The program provides it as a managed
// state; every call is made on the main thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/recording/recording_handles.h"

namespace vexlo::recording_session {

inline constexpr const char* kCameraPreviewWindow = "recording-camera-preview";
inline constexpr const char* kCameraControlsWindow = "recording-controls";

struct PreviewMonitor {
  int x = 0, y = 0, width = 0, height = 0;                  // physical pixels
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;  // less the panels
};

// The main window's outer rectangle and scale, where they can be read.
struct MainWindowFrame {
  int x = 0, y = 0, width = 0, height = 0;
  std::optional<double> scale;
};

struct PreviewRect {
  int x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

class CameraWindows {
 public:
  virtual ~CameraWindows() = default;
  // The window's native handle (an X11 window id); none when no window has
  // that label. A toolkit failure is the error.
  virtual Result<std::optional<std::uint64_t>> native_handle(std::string_view label) = 0;
  // Builds the preview window hidden when it does not exist yet.
  virtual Status ensure_preview() = 0;
  virtual bool preview_exists() = 0;
  virtual bool preview_visible() = 0;
  // Raises it into the topmost band, shows it without focus, raises again.
  virtual Status show_preview() = 0;
  virtual Status hide_preview() = 0;
  // True: the pointer passes through the preview.
  virtual Status set_preview_click_through(bool pass_through) = 0;
  virtual Status move_resize_preview(const PreviewRect& rect) = 0;
  virtual std::optional<MainWindowFrame> main_window_frame() = 0;
  virtual std::vector<PreviewMonitor> monitors() = 0;
  // Set by a drag of the preview, cleared when the launcher opens.
  virtual bool preview_moved_by_user() = 0;
  // The save dialog of a recovery export ("WebM" files, "Recovered
  // camera.webm"); waits until the user answers. None when cancelled.
  virtual std::optional<std::filesystem::path> choose_recovery_destination() = 0;
};

// The preview's place: the monitor nearest the anchor point, 288 x 340
// logical pixels times the scale, 24 (times the scale) from the work
// area's right and bottom edges. "camera preview monitor is unavailable"
// without monitors.
Result<PreviewRect> camera_preview_rect(const std::vector<PreviewMonitor>& monitors, int anchor_x, int anchor_y,
                                        double scale);

// Places the preview (when it exists) over the anchor region's monitor, or
// over the main window's monitor without one.
Status place_recording_camera_preview(CameraWindows& windows, const std::optional<recording::RecordingRegion>& anchor);

}  // namespace vexlo::recording_session
