// Ctrl and pointer over a private Xlib connection (XQueryKeymap,
// XQueryPointer); the main loop's connection belongs to GTK.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

#include "vexlo/platform/pointer_probe.h"

namespace vexlo::platform {
namespace {

class X11PointerProbe final : public PointerProbe {
 public:
  explicit X11PointerProbe(Display* display) : display_(display) {
    left_ctrl_ = XKeysymToKeycode(display_, XK_Control_L);
    right_ctrl_ = XKeysymToKeycode(display_, XK_Control_R);
    escape_ = XKeysymToKeycode(display_, XK_Escape);
  }
  ~X11PointerProbe() override { XCloseDisplay(display_); }

  bool ctrl_down() override { return key_down(left_ctrl_) || key_down(right_ctrl_); }
  bool escape_down() override { return key_down(escape_); }

  bool primary_button_down() override {
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child, &rx, &ry, &wx, &wy, &mask))
      return false;
    return (mask & Button1Mask) != 0;
  }

  std::optional<std::pair<int, int>> cursor() override {
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child, &rx, &ry, &wx, &wy, &mask))
      return std::nullopt;
    return std::pair<int, int>{rx, ry};
  }

 private:
  bool key_down(KeyCode code) {
    char keys[32] = {0};
    XQueryKeymap(display_, keys);
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
  }

  Display* display_;
  KeyCode left_ctrl_ = 0, right_ctrl_ = 0, escape_ = 0;
};

}  // namespace

std::unique_ptr<PointerProbe> open_pointer_probe() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::make_unique<X11PointerProbe>(display);
}

}  // namespace vexlo::platform
