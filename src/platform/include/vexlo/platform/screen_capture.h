#pragma once
// The screen as a still-capture source: the monitors with their physical
// geometry, a frozen full-resolution picture of one monitor, and the
// desktop's other windows as candidate capture targets.
//
// All geometry is in physical pixels of the virtual desktop. One
// `ScreenCapture` keeps its own display connection and shared-memory
// segment between grabs, so a capture pays for neither; its calls are
// serialised internally and may come from any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::platform {

struct CaptureMonitor {
  std::string id;  // the output's name ("DP-1"), or "screen" without RandR
  int x = 0, y = 0;
  int width = 0, height = 0;
  double scale = 1.0;  // DPI / 96
  bool primary = false;
};

// 8-bit RGBA, rows top to bottom with no padding between them. The pixels
// are not zero-filled on allocation: a grab writes every byte.
struct RgbaPixels {
  std::uint32_t width = 0, height = 0;
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size() const { return std::size_t{width} * height * 4; }
};

// Window rectangles: left, top, right, bottom (right and bottom exclusive).
struct WindowRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int64_t width() const { return std::int64_t{right} - left; }
  std::int64_t height() const { return std::int64_t{bottom} - top; }
};

// One top-level window of another program, or a native child window
// inside it, as the window system reports them.
struct DesktopWindow {
  std::uint64_t id = 0;
  std::string title;  // UTF-8, untrimmed
  std::string class_name;
  WindowRect rect;    // the frame as the user sees it
  std::uint32_t pid = 0;  // 0 when unknown
  bool visible = false;
  bool minimised = false;
  // The window asks not to take the focus / is a helper window (menus,
  // tooltips, docks, notifications) / lets the mouse pass through.
  bool no_activate = false;
  bool tool_window = false;
  bool transparent = false;
  std::vector<DesktopWindow> children;  // in stacking order, bottom first
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // The monitors in the window system's order.
  virtual Result<std::vector<CaptureMonitor>> monitors() = 0;
  // Waits until everything the program asked of the window system (windows
  // hidden a moment ago) has been carried out, so that a grab sees the
  // desktop without them. With `windows_hidden`, also until what they
  // covered has been repainted, where the window system keeps no picture of
  // the windows beneath; without, no grab is spent on waiting.
  virtual Status flush(bool windows_hidden) = 0;
  // The whole monitor at its full pixel size.
  virtual Result<RgbaPixels> grab(const CaptureMonitor& monitor) = 0;
  // Top-level windows, front-most first, with their native child windows.
  virtual Result<std::vector<DesktopWindow>> windows() = 0;
};

// A connection to the display named by $DISPLAY.
Result<std::unique_ptr<ScreenCapture>> open_screen_capture();

}  // namespace vexlo::platform
