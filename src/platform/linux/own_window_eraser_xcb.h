#pragma once
// Keeps the recorder's own windows (class "Vexlo", instance "recording-…":
// the frame, the controls, the countdown, the teleprompter) and the
// quick-access button (instance "quick-overlay") and the confirmation plate
// (instance "confirmation") out of a
// recorded screen area. The root's windows are redirected automatically,
// which changes nothing on the screen but keeps every window's pixels in a
// pixmap of its own; where one of our windows covers the area, the pixels
// are put back together from the other windows' pixmaps in stacking order.
// A shaped window (ours, such as the frame's outline, or another program's)
// covers only its bounding shape: outside it the screen shows what lies
// beneath, and its pixmap there holds pixels never drawn on the screen.
// A window of ours that was just hidden is kept out where it last stood for
// a moment: the server paints what it uncovered after the unmapping, and a
// grab in between would still hold the window's last pixels.
// Where no window lies beneath ours, the screen shows the desktop: the root
// window's own background. The server keeps no picture of it apart from
// the screen, so a window of our own that takes its background from the
// root is put for a moment beneath every other (the screen does not change)
// and its pixels are read: the desktop as it would show with nothing on it.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vexlo/platform/recording_frames.h"

namespace vexlo::platform {

class OwnWindowEraser {
 public:
  OwnWindowEraser(xcb_connection_t* c, xcb_window_t root);
  ~OwnWindowEraser();
  OwnWindowEraser(const OwnWindowEraser&) = delete;
  OwnWindowEraser& operator=(const OwnWindowEraser&) = delete;

  // Rebuilds the parts of `frame` (the root area at `x`, `y`) that our
  // windows cover. Without the Composite extension it leaves the frame as is.
  void erase(BgraFrame& frame, std::int32_t x, std::int32_t y);

 private:
  struct Rect {
    std::int32_t x = 0, y = 0, w = 0, h = 0;
  };
  struct Shown {
    xcb_window_t window;
    Rect outer;  // the border's outer edge, in root coordinates
    std::int32_t border;
    std::uint8_t depth;
    std::vector<Rect> painted;  // its bounding shape, in root coordinates
  };
  // The shown top-level windows, bottom to top.
  std::vector<Shown> shown_windows();
  // Fills in `painted` of each window that meets `area`, asked in one go.
  void ask_shapes(std::vector<Shown>& windows, const Rect& area);
  // Finds out which of `windows` not yet known are ours.
  void learn(const std::vector<xcb_window_t>& windows);
  bool is_own(xcb_window_t top) const;
  void paint_window(xcb_window_t w, const Rect& outer, std::uint8_t depth, const Rect& clip, BgraFrame& frame,
                    std::int32_t fx, std::int32_t fy);
  // The desktop over `area`, read once for each area recorded.
  void read_desktop(const Rect& area);
  // The desktop (or, when it could not be read, black) into the part
  // `hole` of `frame`.
  void paint_desktop(const Rect& hole, BgraFrame& frame, std::int32_t fx, std::int32_t fy);

  xcb_connection_t* c_;
  xcb_window_t root_;
  bool redirected_ = false;
  bool shapes_ = false;  // the server has the Shape extension
  xcb_atom_t wm_class_ = XCB_ATOM_WM_CLASS;
  // Whether a top-level window is ours, refreshed now and then: a window
  // may get its class after it was first seen.
  std::unordered_map<xcb_window_t, bool> own_;
  // Where each window of ours was last painted, and when that was seen.
  struct Seen {
    std::vector<Rect> painted;
    std::chrono::steady_clock::time_point at;
  };
  std::unordered_map<xcb_window_t, Seen> recent_;
  std::chrono::steady_clock::time_point own_checked_;
  // The desktop's pixels over `desktop_area_`, BGRA rows; empty when it
  // could not be read.
  Rect desktop_area_;
  bool desktop_read_ = false;
  std::vector<std::uint8_t> desktop_;
};

}  // namespace vexlo::platform
