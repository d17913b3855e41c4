// Ctrl and pointer over a private Xlib connection (XQueryKeymap,
// XQueryPointer); the main loop's connection belongs to GTK.
#include <X11/Xatom.h>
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
    active_window_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  }
  ~X11PointerProbe() override { XCloseDisplay(display_); }

  bool ctrl_down() override { return key_down(left_ctrl_) || key_down(right_ctrl_); }
  bool escape_down() override { return key_down(escape_); }

  bool primary_button_down() override { return (button_mask() & Button1Mask) != 0; }
  bool middle_button_down() override { return (button_mask() & Button2Mask) != 0; }

  // The window manager's _NET_ACTIVE_WINDOW: the top-level client in front.
  std::optional<std::uint64_t> foreground_window() override {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int read = XGetWindowProperty(display_, DefaultRootWindow(display_), active_window_, 0, 1, False,
                                        AnyPropertyType, &type, &format, &count, &after, &data);
    std::optional<std::uint64_t> window;
    if (read == Success && format == 32 && count == 1 && data)
      window = static_cast<std::uint64_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    if (window == 0) return std::nullopt;
    return window;
  }

  std::optional<std::pair<int, int>> to_window(std::uint64_t window, int x, int y) override {
    int wx = 0, wy = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display_, DefaultRootWindow(display_), static_cast<Window>(window), x, y, &wx, &wy,
                               &child))
      return std::nullopt;
    return std::pair<int, int>{wx, wy};
  }

  std::optional<std::pair<int, int>> cursor() override {
    const auto pointer = query_pointer();
    if (!pointer) return std::nullopt;
    return pointer->root;
  }

  // One XQueryPointer answers both.
  std::optional<PointerLook> look() override {
    const auto pointer = query_pointer();
    if (!pointer) return std::nullopt;
    return PointerLook{pointer->root, (pointer->mask & Button2Mask) != 0};
  }

 private:
  struct Pointer {
    std::pair<int, int> root;
    unsigned int mask = 0;
  };
  std::optional<Pointer> query_pointer() {
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child, &rx, &ry, &wx, &wy, &mask))
      return std::nullopt;
    return Pointer{{rx, ry}, mask};
  }
  unsigned int button_mask() {
    const auto pointer = query_pointer();
    return pointer ? pointer->mask : 0;
  }

  bool key_down(KeyCode code) {
    char keys[32] = {0};
    XQueryKeymap(display_, keys);
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
  }

  Display* display_;
  KeyCode left_ctrl_ = 0, right_ctrl_ = 0, escape_ = 0;
  Atom active_window_ = None;
};

}  // namespace

std::unique_ptr<PointerProbe> open_pointer_probe() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::make_unique<X11PointerProbe>(display);
}

}  // namespace vexlo::platform
