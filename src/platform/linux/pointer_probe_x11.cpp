// Ctrl and pointer over a private Xlib connection (XQueryKeymap,
// XQueryPointer); the main loop's connection belongs to GTK. The waits
// between looks sleep on that connection for XInput2's raw key and button
// events, which reach the root window's listeners whatever window has the
// focus or a grab, and on a pipe another thread writes to end one early.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#undef Status
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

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
    listen_for_input();
  }
  ~X11PointerProbe() override {
    XCloseDisplay(display_);
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
  }

  bool waits_for_input() const override { return xi_opcode_ >= 0; }

  bool wait_for_input(std::chrono::milliseconds limit) override {
    if (xi_opcode_ < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Whatever a look's reply brought into Xlib's queue counts too.
      if (drain_input()) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int n = ::poll(fds, 2, static_cast<int>(left.count()));
      // A connection that can no longer be waited on would wake every wait
      // at once: the callers go back to their own pace instead.
      if ((n < 0 && errno != EINTR) || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
        xi_opcode_ = -1;
        return false;
      }
      if (fds[1].revents & POLLIN) {
        char bytes[64];
        while (::read(wake_[0], bytes, sizeof bytes) > 0) {
        }
        return drain_input();
      }
    }
  }

  void wake() override {
    if (wake_[1] < 0) return;
    const char byte = 1;
    // A full pipe already holds a wake the waiter has not read.
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
  }

  bool ctrl_down() override {
    const Keymap keys = keymap();
    return keys.down(left_ctrl_) || keys.down(right_ctrl_);
  }
  bool escape_down() override { return keymap().down(escape_); }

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

  // Raw key and button presses and releases of every master device; no
  // waiting without XInput 2 or the pipe.
  void listen_for_input() {
    int event = 0, error = 0, major = 2, minor = 2, opcode = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success)
      return;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      wake_[0] = wake_[1] = -1;
      return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
    for (const int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease}) XISetMask(bits, type);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XFlush(display_);
    xi_opcode_ = opcode;
  }

  // Empties the connection's queue; true when it held any raw input.
  bool drain_input() {
    bool input = false;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      input = input || (event.xcookie.type == GenericEvent && event.xcookie.extension == xi_opcode_);
    }
    return input;
  }

  // One XQueryKeymap answers for every key.
  struct Keymap {
    char keys[32] = {0};
    bool down(KeyCode code) const { return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0; }
  };
  Keymap keymap() {
    Keymap map;
    XQueryKeymap(display_, map.keys);
    return map;
  }

  Display* display_;
  KeyCode left_ctrl_ = 0, right_ctrl_ = 0, escape_ = 0;
  Atom active_window_ = None;
  int xi_opcode_ = -1;
  int wake_[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<PointerProbe> open_pointer_probe() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::make_unique<X11PointerProbe>(display);
}

}  // namespace vexlo::platform
