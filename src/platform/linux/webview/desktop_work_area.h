#pragma once
// The desktop's work area as its window manager or panels publish it on the
// root window, apart from the web host so that Xlib's macros meet none of
// its names.
#include <optional>

namespace vexlo::platform {

struct DesktopArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// _NET_WORKAREA of the current desktop on an X display, in the screen's
// pixels; none on another display or when no one has set it.
std::optional<DesktopArea> desktop_work_area();

}  // namespace vexlo::platform
