#pragma once
// The windows of the application as the capture side uses them. The
// application implements every method; each may be called from any thread
// and is carried out on the main loop. A window call the main loop does not
// answer in time fails with the main loop's error (platform/main_loop.h),
// which ends a capture start.

#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::capture {

// A capture overlay window to build: physical geometry of its monitor and
// the script that runs before its page.
struct OverlayWindowSpec {
  std::string label;
  double x = 0, y = 0, width = 0, height = 0;  // logical pixels
  std::string init_script;
};

// A monitor's place on the desktop, physical pixels.
struct MonitorArea {
  int x = 0, y = 0, width = 0, height = 0;
};

class CaptureDesktop {
 public:
  virtual ~CaptureDesktop() = default;
  virtual Result<bool> window_exists(const std::string& label) = 0;
  virtual Result<bool> window_visible(const std::string& label) = 0;
  // Shown but minimised: not on the screen, so nothing to hide for a capture.
  virtual Result<bool> window_minimized(const std::string&) { return false; }
  virtual std::vector<std::string> window_labels() = 0;
  virtual Status create_overlay_window(const OverlayWindowSpec& spec) = 0;
  // The native attributes every window of ours gets once built.
  virtual Status prepare_native_window(const std::string& label) = 0;
  virtual Status move_resize_window(const std::string& label, int x, int y, int width, int height) = 0;
  virtual Status eval_script(const std::string& label, std::string script) = 0;
  virtual Status hide_window(const std::string& label) = 0;
  virtual Status show_window(const std::string& label, bool focus) = 0;
  // Returns once the window system has carried out the hides asked so far.
  virtual Status flush_windows() = 0;
  // The monitor that holds the window; none when the window system cannot tell.
  virtual std::optional<MonitorArea> window_monitor(const std::string& label) = 0;
  virtual void show_main_window(const std::optional<std::string>& tab) = 0;
  virtual void show_notification(const std::string& text, bool group) = 0;
  // A failure or refusal: when the desktop shows no notification, it still
  // reaches the user in a window of ours.
  virtual void show_failure(const std::string& text, bool group) { show_notification(text, group); }
  // Stores the quick overlay's position in the settings before it hides.
  virtual Status persist_quick_overlay_position() = 0;
  virtual void refresh_quick_overlay() = 0;
  // Builds the quick-access window's hidden hand-off surface when it is
  // missing. A desktop that builds no windows has none.
  virtual Status ensure_quick_overlay_handoff_window() {
    return make_error("WINDOW_NOT_FOUND", "no window labelled quick-overlay-handoff");
  }
};

}  // namespace vexlo::capture
