#pragma once
// What the web view host does not do for the program's windows, done on
// the toolkit window itself (GTK/X11 on Linux): window-manager hints,
// showing without activation, click-through, opacity, placement, the close
// request and page-load notices, and the monitors with their work areas.
//
// Every call runs on the main thread and names a window by its label.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::platform {

// What the toolkit tells the program about one of its windows, on the main
// thread.
class WindowHooks {
 public:
  virtual ~WindowHooks() = default;
  // A close request (title-bar button, window manager): true keeps the
  // window open (the program hides it itself), false lets it close.
  virtual bool on_close_requested(std::string_view label) = 0;
  // Every page load of the window's web view: `started` for its start,
  // false for its end.
  virtual void on_page_load(std::string_view label, bool started) = 0;
  // The window gained (true) or lost (false) the keyboard focus.
  virtual void on_focus_changed(std::string_view label, bool focused) = 0;
  // The window's outer position changed (a resize in place is no move).
  virtual void on_moved(std::string_view label) = 0;
};

// Hooks that hear nothing: a close request lets the window close.
class UnbuiltWindowHooks : public WindowHooks {
 public:
  bool on_close_requested(std::string_view) override { return false; }
  void on_page_load(std::string_view, bool) override {}
  void on_focus_changed(std::string_view, bool) override {}
  void on_moved(std::string_view) override {}
};

// Installs the hooks and names the window for the window system (WM_CLASS
// "<label>", "Vexlo"), creating its native window while it stays hidden.
Status install_window_hooks(std::string_view label, std::shared_ptr<WindowHooks> hooks);

bool window_exists(std::string_view label);
// The window's native handle (its X11 window id, realised if need be); none
// when no window has the label. An error where the window has no X11 window.
Result<std::optional<std::uint64_t>> window_native_handle(std::string_view label);
bool window_visible(std::string_view label);

Status set_window_title(std::string_view label, std::string_view title);
Status set_keep_above(std::string_view label, bool above);
Status set_skip_taskbar(std::string_view label, bool skip);
// Whether the window may hold the keyboard focus at all, a click on it
// included (off: presses reach its page, keys stay where they were).
Status set_accept_focus(std::string_view label, bool accept);
// Shows the window without giving it the keyboard focus.
Status show_window_no_activate(std::string_view label, bool keep_above);
// Shows, un-minimises and focuses.
Status present_window(std::string_view label);
Status hide_window(std::string_view label);
// Mouse events pass through to whatever lies below (an empty input shape).
Status set_click_through(std::string_view label, bool pass_through);
// A rectangle inside a window, physical pixels from its top-left corner.
struct WindowShapeRect {
  int x = 0, y = 0, width = 0, height = 0;
};
// The window's painted part (its bounding shape: outside it the window
// system shows what lies below, even without a compositing manager) and the
// part that takes the pointer (its input shape; empty lets every press
// through). None gives the whole window back.
Status set_window_shape(std::string_view label, const std::optional<std::vector<WindowShapeRect>>& painted,
                        const std::optional<std::vector<WindowShapeRect>>& input);
// A see-through window whose page paints a rectangle with corners rounded
// by `radius` logical pixels (half the window's size or more: a disc or a
// pill). Where no compositing manager draws the screen, its see-through
// pixels would show black, so the window is cut to that shape at every size
// it takes (its input is cut with it); with a compositor the page's own
// alpha does it and nothing changes. 0 takes the cut away.
Status set_window_corner_radius(std::string_view label, double radius);
// 0 transparent .. 255 opaque; needs a compositing window manager to show.
Status set_window_opacity(std::string_view label, std::uint8_t alpha);
// Whether a compositing manager draws the screen: without one, opacity
// changes nothing and only mapping shows or hides a window.
bool window_system_composited();
// Whether the window holds the keyboard focus now.
bool window_has_focus(std::string_view label);
// Physical pixels.
Status move_resize_window(std::string_view label, int x, int y, int width, int height);

// The window's outer top-left corner in physical pixels, and its scale.
Result<std::pair<int, int>> window_position(std::string_view label);
Result<double> window_scale(std::string_view label);
// Outer size in physical pixels; minimised (iconified) state.
Result<std::pair<int, int>> window_size(std::string_view label);
bool window_minimized(std::string_view label);

// Moves the window with the pointer while the primary button stays held:
// the window manager's move when there is one, else the window follows the
// pointer itself. `done` runs on the main thread once the button is up.
Status follow_pointer_move(std::string_view label, std::function<void()> done);

// Resizes the window from one of its edges or corners with the pointer
// while the primary button stays held (the window manager's resize when
// there is one); never below the minimum size, physical pixels. `done` runs
// on the main thread once the button is up.
enum class WindowEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };
Status follow_pointer_resize(std::string_view label, WindowEdge edge, int min_width, int min_height,
                             std::function<void()> done);

// A screen rectangle in physical pixels, edges exclusive on the right and bottom.
struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// Error code when no monitor can be found for a window.
inline constexpr const char* kNoMonitor = "NO_MONITOR";
// The usable area of the monitor nearest the window: the desktop's work
// area (_NET_WORKAREA) within that monitor, else the monitor's whole area.
Result<ScreenRect> window_monitor_work_area(std::string_view label);

struct MonitorInfo {
  int x = 0, y = 0, width = 0, height = 0;  // physical pixels
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
  double scale = 1.0;
  bool primary = false;
};
// In the window system's order; empty when there is no display.
std::vector<MonitorInfo> list_monitors();
// The monitor that holds the window (most of it; the nearest when it lies
// outside every monitor); kNoMonitor when the window system cannot tell.
Result<MonitorInfo> window_monitor(std::string_view label);

// The quick-access button's placement (pure arithmetic on the monitors,
// physical pixels). Its side is 64 logical pixels collapsed and 280
// expanded, times the scale, at least 1.
int quick_overlay_side(double scale, bool expanded);
// Keeps the 64-pixel button inside the monitor that holds the point (the
// first monitor when none does), 10 pixels from the edges, and snaps it to
// an edge within 22 pixels; the left and top edges win on a monitor too
// small for both. Without monitors the point comes back unchanged.
std::pair<int, int> clamp_quick_overlay_position(const std::vector<MonitorInfo>& monitors, int x, int y);
// Places the square quick-access window: at (x, y) collapsed, at the
// expanded panel's origin expanded.
Status move_quick_overlay_window(std::string_view label, double scale, std::pair<int, int> expanded_origin, int x,
                                 int y, bool expanded);

// SIGTERM, SIGINT and SIGHUP (the session ending, a terminal closing) run
// `on_end` on the main loop instead of killing the process.
void on_session_end_request(std::function<void()> on_end);

}  // namespace vexlo::platform
