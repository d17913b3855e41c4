/*
 * Reads the list of work areas from the X root window and picks the four numbers of the current
 * desktop, or those of the first desktop when the current one is not told or lies past the list's
 * end.
 */
#include "desktop_work_area.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstddef>
#include <vector>

namespace vexlo::platform {
namespace {

std::vector<long> root_cardinals(Display* d, const char* name) {
  std::vector<long> out;
  const Atom atom = XInternAtom(d, name, True);
  if (atom == 0) return out;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // At most 64 desktops of four cardinals each.
  if (XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 256, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    // Xlib hands over format 32 items as an array of long, eight bytes each on 64-bit Linux, and
    // count is in items, not bytes.
    const long* values = reinterpret_cast<const long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

std::optional<DesktopArea> desktop_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* d = GDK_DISPLAY_XDISPLAY(display);
  const std::vector<long> areas = root_cardinals(d, "_NET_WORKAREA");
  if (areas.size() < 4) return std::nullopt;
  std::size_t desktop = 0;
  const std::vector<long> current = root_cardinals(d, "_NET_CURRENT_DESKTOP");
  // Desktop 2 takes values 8 to 11, so the list must hold at least 12; with fewer, desktop stays
  // 0.
  if (!current.empty() && current[0] >= 0 && static_cast<std::size_t>(current[0]) * 4 + 4 <= areas.size())
    desktop = static_cast<std::size_t>(current[0]);
  const long* a = &areas[desktop * 4];
  if (a[2] <= 0 || a[3] <= 0) return std::nullopt;
  return DesktopArea{static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3])};
}

}  // namespace vexlo::platform
