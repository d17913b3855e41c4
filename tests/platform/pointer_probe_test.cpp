// The pointer probe on a real display: its waits end when a key or a
// button is pressed or released (through XTest, from another connection,
// as a person's hand reaches the server), when another thread wakes it, or
// at their limit with nothing pressed; what it reads between them is the
// display's state then.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "vexlo/platform/pointer_probe.h"

// Xlib last: its macros would rewrite the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status
#undef None
#undef Bool

namespace vexlo::platform {
namespace {

using namespace std::chrono_literals;

struct PointerProbeWaits : ::testing::Test {
  void SetUp() override {
    hand = XOpenDisplay(nullptr);
    ASSERT_NE(hand, nullptr);
    probe = open_pointer_probe();
    ASSERT_TRUE(probe) << "no pointer probe on this display";
    ASSERT_TRUE(probe->waits_for_input()) << "the display has no XInput 2";
  }
  void TearDown() override {
    probe.reset();
    if (hand) XCloseDisplay(hand);
  }

  // What the hand does is sent while the probe is already waiting.
  bool woken_by(const std::function<void()>& act) {
    std::thread later([&] {
      std::this_thread::sleep_for(200ms);
      act();
      XSync(hand, False);
    });
    // A bound for a loaded machine; the input ends the wait long before.
    const bool input = probe->wait_for_input(60s);
    later.join();
    return input;
  }

  void key(KeySym sym, bool down) { XTestFakeKeyEvent(hand, XKeysymToKeycode(hand, sym), down, CurrentTime); }
  void button(unsigned number, bool down) { XTestFakeButtonEvent(hand, number, down, CurrentTime); }

  Display* hand = nullptr;
  std::unique_ptr<PointerProbe> probe;
};

TEST_F(PointerProbeWaits, EndsAtAKeyOrAButtonAndReadsTheirStateThen) {
  struct Case {
    const char* what;
    std::function<void(PointerProbeWaits&)> press, release;
    std::function<bool(PointerProbe&)> held;
  };
  const Case cases[] = {
      {"Ctrl", [](PointerProbeWaits& t) { t.key(XK_Control_L, true); },
       [](PointerProbeWaits& t) { t.key(XK_Control_L, false); }, [](PointerProbe& p) { return p.ctrl_down(); }},
      {"Escape", [](PointerProbeWaits& t) { t.key(XK_Escape, true); },
       [](PointerProbeWaits& t) { t.key(XK_Escape, false); }, [](PointerProbe& p) { return p.escape_down(); }},
      {"the middle button", [](PointerProbeWaits& t) { t.button(2, true); },
       [](PointerProbeWaits& t) { t.button(2, false); },
       [](PointerProbe& p) { return p.look().value_or(PointerLook{}).middle_down; }},
      {"the primary button", [](PointerProbeWaits& t) { t.button(1, true); },
       [](PointerProbeWaits& t) { t.button(1, false); }, [](PointerProbe& p) { return p.primary_button_down(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(woken_by([&] { c.press(*this); })) << "a press did not end the wait";
    EXPECT_TRUE(c.held(*probe)) << "the press is not read as held once the wait has ended";
    EXPECT_TRUE(woken_by([&] { c.release(*this); })) << "a release did not end the wait";
    EXPECT_FALSE(c.held(*probe)) << "the release is not read once the wait has ended";
  }
}

TEST_F(PointerProbeWaits, EndsAtItsLimitWithNothingPressedAndWhenWokenFromAnotherThread) {
  // Nothing pressed: the wait runs to its limit and says so.
  EXPECT_FALSE(probe->wait_for_input(100ms));
  // The pointer moving alone is no input it waits for.
  XTestFakeMotionEvent(hand, -1, 300, 200, CurrentTime);
  XSync(hand, False);
  EXPECT_FALSE(probe->wait_for_input(100ms));
  // Woken from another thread while it waits a long time.
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    probe->wait_for_input(600s);
    returned = true;
  });
  std::this_thread::sleep_for(200ms);
  probe->wake();
  waiter.join();
  EXPECT_TRUE(returned);
  // A wake before the wait is not lost: the next wait ends at once.
  probe->wake();
  probe->wait_for_input(600s);
}

}  // namespace
}  // namespace vexlo::platform
