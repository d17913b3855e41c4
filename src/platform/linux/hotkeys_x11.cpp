// Global shortcuts on X11: XGrabKey on the root window of a display
// connection of our own, read by a thread of our own. NumLock, CapsLock and
// ScrollLock change the modifier state of a key event, so every combination
// is grabbed once for each mix of them.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib defines Status as a macro; ours is a type.
#undef Status
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "hotkeys_backends.h"

namespace vexlo::platform {
namespace {

struct KeyName {
  const char* name;
  KeySym sym;
};

// keysym_of() searches this after letters, digits and F-keys; names must match exactly, case
// included.
const KeyName kKeys[] = {
    {"Space", XK_space},        {"Enter", XK_Return},         {"Tab", XK_Tab},
    {"Backspace", XK_BackSpace}, {"Delete", XK_Delete},       {"Insert", XK_Insert},
    {"Escape", XK_Escape},      {"Home", XK_Home},            {"End", XK_End},
    {"PageUp", XK_Prior},       {"PageDown", XK_Next},        {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},     {"ArrowLeft", XK_Left},       {"ArrowRight", XK_Right},
    {"PrintScreen", XK_Print},  {"Pause", XK_Pause},          {"ScrollLock", XK_Scroll_Lock},
    {"NumLock", XK_Num_Lock},   {"CapsLock", XK_Caps_Lock},   {"Plus", XK_plus},
    {"Minus", XK_minus},        {"Equal", XK_equal},          {"Comma", XK_comma},
    {"Period", XK_period},      {"Slash", XK_slash},          {"Backslash", XK_backslash},
    {"Semicolon", XK_semicolon}, {"Quote", XK_apostrophe},    {"Backquote", XK_grave},
    {"BracketLeft", XK_bracketleft}, {"BracketRight", XK_bracketright},
};

// Letters map to the lower-case keysym, the unshifted one on its key: "C" gives XK_a + 2, which is
// XK_c. "F12" gives XK_F1 + 11, while "F25" is out of range, matches no table name either and ends
// as NoSymbol.
KeySym keysym_of(const std::string& key) {
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return XK_a + (key[0] - 'A');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + (key[0] - '0');
  if (key.size() >= 2 && key[0] == 'F') {
    int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
  }
  for (const KeyName& k : kKeys)
    if (key == k.name) return k.sym;
  return NoSymbol;
}

// Alt and Super are taken to be Mod1 and Mod4, the usual X layout; the server's modifier map is
// not asked.
unsigned x_modifiers(std::uint8_t m) {
  unsigned mask = 0;
  if (m & kHotkeyShift) mask |= ShiftMask;
  if (m & kHotkeyControl) mask |= ControlMask;
  if (m & kHotkeyAlt) mask |= Mod1Mask;
  if (m & kHotkeySuper) mask |= Mod4Mask;
  return mask;
}

// run() keeps just these bits of an event's state, so a press compares equal to the stored grab
// whatever locks are on: Control with NumLock is 0x14, and 0x14 & 0x4d leaves 0x04, which is
// ControlMask.
constexpr unsigned kRelevantMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
// LockMask is CapsLock; NumLock is Mod2 and ScrollLock Mod5 on common maps.
constexpr unsigned kIgnoredLocks[] = {0, LockMask, Mod2Mask, Mod5Mask, LockMask | Mod2Mask, LockMask | Mod5Mask,
                                      Mod2Mask | Mod5Mask, LockMask | Mod2Mask | Mod5Mask};

// X errors arrive asynchronously through a process-wide handler; grabs are
// made under this lock and followed by XSync, so the error seen belongs to them.
std::mutex g_error_mutex;
int g_last_error = 0;
// Replaces Xlib's default handler, which would end the process on a refused grab. The last error
// wins; register_hotkey() zeroes it before each attempt.
int record_error(Display*, XErrorEvent* e) {
  g_last_error = e->error_code;
  return 0;
}

class X11Hotkeys final : public GlobalHotkeys {
 public:
  X11Hotkeys(Display* display, int wake_read, int wake_write)
      : display_(display), root_(DefaultRootWindow(display)), wake_read_(wake_read), wake_write_(wake_write) {
    // Auto-repeat would turn a held shortcut into a stream of presses.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    XSelectInput(display_, root_, KeyPressMask | KeyReleaseMask);
    XFlush(display_);
    thread_ = std::thread([this] { run(); });
  }

  // stop_ is set before the byte is written, so the thread that poll() wakes sees it. The thread
  // is joined before the display is closed because it uses that connection. This must not run from
  // the handler, which is called on the very thread joined here.
  ~X11Hotkeys() override {
    stop_ = true;
    char byte = 1;
    [[maybe_unused]] auto n = ::write(wake_write_, &byte, 1);
    thread_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ungrab_all_locked();
    }
    XCloseDisplay(display_);
    ::close(wake_read_);
    ::close(wake_write_);
  }

  // Grabs one combination under each lock mix, all or nothing. It takes mutex_ first and
  // g_error_mutex second; code that needs both must keep that order.
  Status register_hotkey(const Hotkey& hotkey) override {
    KeySym sym = keysym_of(hotkey.key);
    if (sym == NoSymbol) return make_error("HOTKEY_UNKNOWN_KEY", "Unknown key \"" + hotkey.key + "\"");
    std::lock_guard<std::mutex> lock(mutex_);
    KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) return make_error("HOTKEY_UNKNOWN_KEY", "The key \"" + hotkey.key + "\" is not on this keyboard");
    unsigned mods = x_modifiers(hotkey.modifiers);
    // Compared by keycode, so two names for one physical key count as the same: where Plus and
    // Equal share a key, registering the second with the same modifiers succeeds without a new
    // grab, and events carry the first Hotkey.
    for (const Grab& g : grabs_)
      if (g.code == code && g.mods == mods) return {};
    int error = 0;
    {
      std::lock_guard<std::mutex> errors(g_error_mutex);
      g_last_error = 0;
      auto previous = XSetErrorHandler(record_error);
      for (unsigned locks : kIgnoredLocks) XGrabKey(display_, code, mods | locks, root_, False, GrabModeAsync, GrabModeAsync);
      // Waits until the server has handled the grabs, so an error they caused has reached
      // record_error().
      XSync(display_, False);
      error = g_last_error;
      if (error != 0) {
        // Some of the eight grabs may have succeeded; releasing one that is not held does nothing.
        // The XSync after this comes before the old handler is put back, so late errors still land
        // in ours.
        for (unsigned locks : kIgnoredLocks) XUngrabKey(display_, code, mods | locks, root_);
        XSync(display_, False);
      }
      XSetErrorHandler(previous);
    }
    if (error == BadAccess)
      return make_error(kHotkeyTaken, "The combination is already grabbed by another client");
    if (error != 0) return make_error("HOTKEY_FAILED", "The X server refused the key grab (error " + std::to_string(error) + ")");
    grabs_.push_back(Grab{code, mods, hotkey});
    return {};
  }

  Status unregister_all() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ungrab_all_locked();
    return {};
  }

  void set_handler(std::function<void(const Hotkey&, bool)> handler) override {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
  }

  Status available() const override { return {}; }

  KeyboardState keyboard_state() override {
    std::lock_guard<std::mutex> lock(mutex_);
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    auto down = [&](KeySym sym) {
      KeyCode code = XKeysymToKeycode(display_, sym);
      // The keymap has one bit per keycode: code 107 is byte 13, bit 3. Code 0 means the keysym is
      // on no key.
      return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
    };
    KeyboardState state;
    state.print_screen = down(XK_Print);
    state.super = down(XK_Super_L) || down(XK_Super_R);
    state.control = down(XK_Control_L) || down(XK_Control_R);
    state.alt = down(XK_Alt_L) || down(XK_Alt_R);
    state.shift = down(XK_Shift_L) || down(XK_Shift_R);
    return state;
  }

 private:
  struct Grab {
    KeyCode code;
    unsigned mods;
    Hotkey hotkey;
  };

  // The caller holds mutex_. The lock mixes must be those register_hotkey() used, or some grabs
  // would remain.
  void ungrab_all_locked() {
    for (const Grab& g : grabs_)
      for (unsigned locks : kIgnoredLocks) XUngrabKey(display_, g.code, g.mods | locks, root_);
    XSync(display_, False);
    grabs_.clear();
  }

  // Each round drains the queued events under the lock, then calls the handler with copies, so a
  // handler may unregister shortcuts while the list is walked.
  void run() {
    const int xfd = ConnectionNumber(display_);
    while (!stop_) {
      std::vector<std::pair<Hotkey, bool>> fired;
      std::function<void(const Hotkey&, bool)> handler;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        while (XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          if (event.type != KeyPress && event.type != KeyRelease) continue;
          unsigned mods = event.xkey.state & kRelevantMask;
          for (const Grab& g : grabs_)
            if (g.code == event.xkey.keycode && g.mods == mods) fired.emplace_back(g.hotkey, event.type == KeyPress);
        }
        handler = handler_;
      }
      // The handler runs without our lock so it may register or query.
      if (handler)
        for (const auto& [hotkey, pressed] : fired) handler(hotkey, pressed);
      // The wake-up byte is never read, since it is sent only at the end. The 500 ms limit matters
      // too: events that another method's XSync() has moved into Xlib's queue no longer make the
      // socket readable, and XPending() finds them on the next round.
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_read_, POLLIN, 0}};
      ::poll(fds, 2, 500);
    }
  }

  Display* display_;
  Window root_;
  int wake_read_;
  int wake_write_;
  std::mutex mutex_;  // guards the display connection, the grabs and the handler
  std::vector<Grab> grabs_;
  std::function<void(const Hotkey&, bool)> handler_;
  // Atomic because run() tests it without holding mutex_.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<GlobalHotkeys>> open_x11_hotkeys() {
  // Xlib wants this before its other calls when threads share a display, as run() and the public
  // methods do.
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return make_error("HOTKEY_NO_DISPLAY", "Cannot open the X display for global shortcuts");
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    XCloseDisplay(display);
    return make_error("HOTKEY_FAILED", "Cannot create the shortcut thread's wake-up pipe");
  }
  return std::unique_ptr<GlobalHotkeys>(new X11Hotkeys(display, pipefd[0], pipefd[1]));
}

}  // namespace vexlo::platform
