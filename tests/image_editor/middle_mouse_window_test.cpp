// The middle-button watch on a real display with a window manager: the
// button pressed, dragged and released over a window in front, through
// XTest, reaches the pages as numbered gestures in that window's logical
// client coordinates; with another window in front, a press starts none.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "event_host.h"
#include "vexlo/image_editor/middle_mouse.h"
#include "vexlo/platform/pointer_probe.h"

// Xlib last: its macros would rewrite the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status
#undef None
#undef Bool

extern char** environ;

namespace vexlo::image_editor {
namespace {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& done) {
  // A generous bound for a slow machine; the test never waits for time itself.
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

std::optional<unsigned long> active_window(Display* d) {
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  Atom type;
  int format;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> out;
  if (XGetWindowProperty(d, DefaultRootWindow(d), active, 0, 1, False, static_cast<Atom>(AnyPropertyType), &type, &format, &n, &left,
                         &data) == Success && n == 1 && data)
    out = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return out;
}

struct MiddleMouseWindow : ::testing::Test {
  void SetUp() override {
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    char program[] = "openbox", flag[] = "--sm-disable";
    char* argv[] = {program, flag, nullptr};
    ASSERT_EQ(::posix_spawnp(&wm, program, nullptr, nullptr, argv, environ), 0);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    ASSERT_TRUE(wait_until([&] {
      Atom type;
      int format;
      unsigned long n = 0, left = 0;
      unsigned char* data = nullptr;
      const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                            static_cast<Atom>(AnyPropertyType), &type, &format, &n, &left, &data) == Success &&
                         n == 1;
      if (data) XFree(data);
      return found;
    })) << "openbox did not start";
  }
  void TearDown() override {
    if (wm > 0) {
      ::kill(wm, SIGTERM);
      ::waitpid(wm, nullptr, 0);
    }
    if (display) XCloseDisplay(display);
  }
  unsigned long open_window(int x, int y) {
    const unsigned long w = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, 400, 300, 0, 0,
                                                0x3050a0);
    XMapWindow(display, w);
    XSync(display, False);
    return w;
  }
  // Brings `w` in front and waits until the window manager says so.
  void bring_to_front(unsigned long w) {
    EXPECT_TRUE(wait_until([&] {
      // Asked of the window manager, as a pager would.
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = 2;
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
      XSync(display, False);
      std::this_thread::sleep_for(20ms);
      return active_window(display) == w;
    })) << "window " << w << " never came in front";
  }
  void move_to(int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
  }
  void middle(bool down) {
    XTestFakeButtonEvent(display, 2, down, CurrentTime);
    XSync(display, False);
  }
  std::vector<json::Value> gestures() {
    std::vector<json::Value> out;
    for (auto& [name, payload] : host.events())
      if (name == kMiddleMouseEvent) out.push_back(payload);
    return out;
  }
  bool wait_for_gestures(std::size_t n) {
    return wait_until([&] { return gestures().size() >= n; });
  }
  // A point `dx`, `dy` into `w`, in root coordinates (the window manager
  // places windows where it likes).
  std::pair<int, int> inside(unsigned long w, int dx, int dy) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), dx, dy, &rx, &ry, &child);
    return {rx, ry};
  }

  Display* display = nullptr;
  pid_t wm = -1;
  testing::EventHost host;
  commands::App app{host};
};

TEST_F(MiddleMouseWindow, DragOverTheWindowInFront) {
  const unsigned long main = open_window(100, 100);
  const unsigned long other = open_window(700, 200);
  bring_to_front(main);
  auto watch = spawn_middle_mouse_watch(app, platform::open_pointer_probe(), main, 2.0);
  ASSERT_NE(watch, nullptr);

  // A press, a drag out of the window and the release.
  const auto press = inside(main, 80, 70);
  const auto out = inside(main, 600, -60);
  move_to(press.first, press.second);
  middle(true);
  ASSERT_TRUE(wait_for_gestures(1));
  move_to(out.first, out.second);
  ASSERT_TRUE(wait_for_gestures(2));
  middle(false);
  ASSERT_TRUE(wait_for_gestures(3));
  const json::Value start_x = 80 / 2.0, start_y = 70 / 2.0, end_x = 600 / 2.0, end_y = -60 / 2.0;
  const json::Value expected[] = {
      {{"gesture", 1}, {"phase", "down"}, {"startX", start_x}, {"startY", start_y}, {"x", start_x}, {"y", start_y}},
      {{"gesture", 1}, {"phase", "move"}, {"startX", start_x}, {"startY", start_y}, {"x", end_x}, {"y", end_y}},
      {{"gesture", 1}, {"phase", "up"}, {"startX", start_x}, {"startY", start_y}, {"x", end_x}, {"y", end_y}},
  };
  auto seen = gestures();
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(seen[i], expected[i]) << seen[i].dump();

  // A press with no movement: one down and one up, the next number.
  const auto still = inside(main, 120, 40);
  move_to(still.first, still.second);
  middle(true);
  ASSERT_TRUE(wait_for_gestures(4));
  middle(false);
  ASSERT_TRUE(wait_for_gestures(5));
  seen = gestures();
  EXPECT_EQ(seen[3], (json::Value{{"gesture", 2}, {"phase", "down"}, {"startX", 60.0}, {"startY", 20.0},
                                  {"x", 60.0}, {"y", 20.0}}));
  EXPECT_EQ(seen[4], (json::Value{{"gesture", 2}, {"phase", "up"}, {"startX", 60.0}, {"startY", 20.0},
                                  {"x", 60.0}, {"y", 20.0}}));

  // Another window in front: a press and drag over it starts nothing.
  bring_to_front(other);
  const auto over = inside(other, 50, 50), further = inside(other, 90, 80);
  move_to(over.first, over.second);
  middle(true);
  move_to(further.first, further.second);
  middle(false);
  // A gesture after it, with the main window in front again, shows the
  // watch saw that press and let it pass: the next number, no events between.
  bring_to_front(main);
  const auto again = inside(main, 20, 30);
  move_to(again.first, again.second);
  middle(true);
  ASSERT_TRUE(wait_for_gestures(6));
  middle(false);
  ASSERT_TRUE(wait_for_gestures(7));
  seen = gestures();
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[5], (json::Value{{"gesture", 3}, {"phase", "down"}, {"startX", 10.0}, {"startY", 15.0},
                                  {"x", 10.0}, {"y", 15.0}}));
}

// One look reads the position and the middle button together, as the
// position and the button read apart do.
TEST_F(MiddleMouseWindow, OneLookHoldsThePositionAndTheButton) {
  auto probe = platform::open_pointer_probe();
  ASSERT_NE(probe, nullptr);
  move_to(123, 45);
  middle(true);
  auto look = probe->look();
  ASSERT_TRUE(look.has_value());
  EXPECT_EQ(look->root, (std::pair<int, int>{123, 45}));
  EXPECT_TRUE(look->middle_down);
  EXPECT_EQ(probe->cursor(), look->root);
  EXPECT_TRUE(probe->middle_button_down());
  move_to(300, 200);
  middle(false);
  look = probe->look();
  ASSERT_TRUE(look.has_value());
  EXPECT_EQ(look->root, (std::pair<int, int>{300, 200}));
  EXPECT_FALSE(look->middle_down);
  EXPECT_FALSE(probe->middle_button_down());
}

}  // namespace
}  // namespace vexlo::image_editor
