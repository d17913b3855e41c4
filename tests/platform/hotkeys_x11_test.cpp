// Global shortcuts against a real X server (Xvfb): a synthetic key press
// reaches the handler, a combination another client holds is refused, and the
// keyboard state shows held keys.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

#include <chrono>
#include <cstdlib>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vexlo/platform/hotkeys.h"

namespace vexlo::platform {
namespace {

// Sets two X clients against each other: the shortcut facility under test, and OtherClient, which
// has its own connection to send synthetic keys and take grabs of its own. Key events travel
// through the server to the facility, and its handler passes them to the waiting test under a
// mutex. Held keys belong to the server, not to a client, so each test releases what it pressed.
// The last test opens the facility with no display set.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  Display* get() { return display_; }
  void key(KeySym sym, bool down) {
    // XTest takes keycodes, so the symbol is looked up in the current layout first. XSync returns
    // only once the server has handled the request, so the key is down or up by the time key()
    // returns.
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

TEST(X11Hotkeys, PressReachesTheHandlerAndHeldCombinationsAreRefused) {
  auto opened = open_global_hotkeys();
  ASSERT_TRUE(opened->available().ok()) << opened->available().error().message;
  auto& hotkeys = *opened;
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<Hotkey, bool>> seen;
  // Runs while the test thread is blocked in wait_for, hence on another thread; that is why seen
  // is touched only under the lock until both events are in.
  hotkeys.set_handler([&](const Hotkey& h, bool pressed) {
    std::lock_guard<std::mutex> lock(m);
    seen.emplace_back(h, pressed);
    cv.notify_all();
  });
  Hotkey target{kHotkeyControl | kHotkeyAlt, "K"};
  ASSERT_TRUE(hotkeys.register_hotkey(target).ok());
  ASSERT_TRUE(hotkeys.register_hotkey(target).ok());  // again: no error

  OtherClient other;
  ASSERT_NE(other.get(), nullptr);
  // The modifiers go down first because a grab is matched against the modifiers held at the moment
  // of the key press.
  other.key(XK_Control_L, true);
  other.key(XK_Alt_L, true);
  other.key(XK_k, true);
  other.key(XK_k, false);
  other.key(XK_Alt_L, false);
  other.key(XK_Control_L, false);
  {
    std::unique_lock<std::mutex> lock(m);
    // The condition is checked before sleeping, so events that arrived before this point are not
    // missed.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[0].first, target);
    EXPECT_TRUE(seen[0].second);
    EXPECT_FALSE(seen[1].second);
  }

  // Another client grabs Ctrl+Shift+J first.
  Display* d = other.get();
  // X lets only one client grab a given key with given modifiers; a second attempt gets an access
  // error. The XSync after it makes sure the server has this grab before the facility asks for the
  // same one.
  XGrabKey(d, XKeysymToKeycode(d, XK_j), ControlMask | ShiftMask, DefaultRootWindow(d), False, GrabModeAsync,
           GrabModeAsync);
  XSync(d, False);
  Status taken = hotkeys.register_hotkey(Hotkey{kHotkeyControl | kHotkeyShift, "J"});
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().code, kHotkeyTaken);
  // One refusal does not block the rest: the same modifiers with another key are still accepted.
  EXPECT_TRUE(hotkeys.register_hotkey(Hotkey{kHotkeyControl | kHotkeyShift, "PrintScreen"}).ok());
  EXPECT_FALSE(hotkeys.register_hotkey(Hotkey{0, "NoSuchKey"}).ok());

  ASSERT_TRUE(hotkeys.unregister_all().ok());
  // Released: the other client can take what we held.
  XGrabKey(d, XKeysymToKeycode(d, XK_k), ControlMask | Mod1Mask, DefaultRootWindow(d), False, GrabModeAsync,
           GrabModeAsync);
  XSync(d, False);
}

TEST(X11Hotkeys, KeyboardStateShowsHeldKeys) {
  auto opened = open_global_hotkeys();
  ASSERT_TRUE(opened->available().ok()) << opened->available().error().message;
  OtherClient other;
  other.key(XK_Control_L, true);
  other.key(XK_Print, true);
  // Taken while the keys are down and checked only after they are released.
  KeyboardState state = opened->keyboard_state();
  other.key(XK_Print, false);
  other.key(XK_Control_L, false);
  EXPECT_TRUE(state.control);
  EXPECT_TRUE(state.print_screen);
  EXPECT_FALSE(state.shift);
  // A second reading after the release shows that the state is asked for anew, not remembered.
  EXPECT_FALSE(opened->keyboard_state().control);
}

// Without a display the program still gets a facility: it holds nothing,
// says why, and refuses every combination as taken.
TEST(GlobalHotkeys, WithoutADisplayNothingIsHeld) {
  // Copied into a string because unsetenv may invalidate the pointer that getenv returned.
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::unsetenv("DISPLAY");
  // The variable is missing only around this call and is put back before the first assertion,
  // which could leave the test early.
  auto opened = open_global_hotkeys();
  ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(opened);
  ASSERT_FALSE(opened->available().ok());
  EXPECT_EQ(opened->available().error().code, "HOTKEY_NO_DISPLAY");
  Status registered = opened->register_hotkey(Hotkey{kHotkeyControl, "A"});
  ASSERT_FALSE(registered.ok());
  EXPECT_EQ(registered.error().code, kHotkeyTaken);
  EXPECT_EQ(registered.error().message,
            "global shortcuts are not available: Cannot open the X display for global shortcuts");
  // Releasing everything when nothing is held counts as success.
  EXPECT_TRUE(opened->unregister_all().ok());
  const KeyboardState state = opened->keyboard_state();
  EXPECT_FALSE(state.control || state.print_screen || state.alt || state.shift || state.super);
}

}  // namespace
}  // namespace vexlo::platform
