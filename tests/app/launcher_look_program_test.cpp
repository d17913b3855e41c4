// The presentation launcher in the real program under a window manager,
// opened from the settings window's start card as a user opens it: its
// microphone, camera and close buttons each draw an icon (strokes of a
// colour apart from the button's own face), not a blank square; with no
// compositing manager (openbox draws none) its see-through corners are cut
// away by its shape, not drawn black.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "program_agent.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// "Presentation recording" in the settings window's start card, from the
// window's top-left corner.
constexpr int kPresentationX = 467, kPresentationY = 207;

struct Button {
  const char* name;
  int x, y, side;  // in the launcher window, as the page lays it out in English
};
constexpr Button kButtons[] = {{"microphone", 8, 27, 32}, {"camera", 155, 27, 32}, {"close", 584, 27, 32}};

PlacedWindow window(Display* d, const std::string& label) { return placed_window(d, DefaultRootWindow(d), label); }

void click(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XSync(d, False);
  std::this_thread::sleep_for(150ms);
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XSync(d, False);
}

// Whether the window's bounding shape (the part the screen shows) holds the
// window's point (x, y).
bool painted_at(Display* d, ::Window w, int x, int y) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
  bool inside = false;
  for (int i = 0; i < count && !inside; ++i)
    inside = x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height;
  if (rects) XFree(rects);
  return inside;
}

int channel_gap(unsigned long a, unsigned long b) {
  int gap = 0;
  for (int shift = 0; shift < 24; shift += 8)
    gap = std::max(gap, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return gap;
}

// Pixels of the button's middle 20 x 20 that stand apart from its face,
// sampled inside the button beside the icon.
int icon_pixels(Display* d, const PlacedWindow& launcher, const Button& b) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), launcher.x + b.x, launcher.y + b.y, b.side, b.side, AllPlanes,
                            ZPixmap);
  if (!image) return 0;
  const unsigned long face = XGetPixel(image, 3, b.side / 2);
  int count = 0;
  for (int y = b.side / 2 - 10; y < b.side / 2 + 10; ++y)
    for (int x = b.side / 2 - 10; x < b.side / 2 + 10; ++x) count += channel_gap(XGetPixel(image, x, y), face) > 40;
  XDestroyImage(image);
  return count;
}

TEST(LauncherLookProgram, EveryRoundButtonOfTheLauncherDrawsItsIcon) {
  keep_display_alive();
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(display);
  Display* d = display.get();
  XSetErrorHandler(ignore_vanished_windows);
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d)) << "openbox did not start";
  json settings = json::parse(devtool("get_settings", "{}"));
  settings["interfaceLanguage"] = "en";
  settings["video"]["captureSystemAudio"] = false;
  settings["video"]["captureMicrophone"] = false;
  ASSERT_FALSE(devtool("save_settings", json{{"settings", settings}}.dump()).empty());

  auto program = std::make_unique<Program>(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  ASSERT_TRUE(program->ok());
  ASSERT_TRUE(wait_for([&] { return window(d, "recording-controls").id != 0; }, 90s)) << "the program never set up";
  // A second start hands over to the running program, which opens its settings.
  run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo");
  ASSERT_TRUE(wait_for([&] { return window(d, "main").viewable; }, 30s)) << "the settings window never opened";
  const bool opened = wait_for(
      [&] {
        const PlacedWindow main = window(d, "main");
        click(d, main.x + kPresentationX, main.y + kPresentationY);
        return wait_for([&] { return window(d, "recording-controls").viewable; }, 3s);
      },
      40s);
  ASSERT_TRUE(opened) << "the launcher never opened";
  // The page paints its strip once shown; the pointer is moved off it.
  XTestFakeMotionEvent(d, -1, 5, 5, 0);
  XSync(d, False);
  std::this_thread::sleep_for(2s);

  const PlacedWindow launcher = window(d, "recording-controls");
  EXPECT_EQ(launcher.width, 624);
  EXPECT_EQ(launcher.height, 86);
  // The card's corners (radius 14) are no part of the window; its edges'
  // middles and a point just inside each corner's curve are.
  for (const auto& [x, y] : {std::pair{0, 0}, {623, 0}, {0, 85}, {623, 85}, {2, 2}})
    EXPECT_FALSE(painted_at(d, launcher.id, x, y)) << "a corner painted at " << x << "," << y;
  for (const auto& [x, y] : {std::pair{312, 0}, {0, 43}, {623, 43}, {312, 85}, {5, 5}, {618, 80}})
    EXPECT_TRUE(painted_at(d, launcher.id, x, y)) << "the card cut at " << x << "," << y;
  // A busy machine paints the strip's icons a little after the strip itself.
  wait_for([&] {
    for (const Button& b : kButtons)
      if (icon_pixels(d, launcher, b) < 20) return false;
    return true;
  }, 15s);
  if (const char* shot = std::getenv("VEXLO_TEST_SHOT")) run(std::string("import -window root ") + shot);
  for (const Button& b : kButtons) {
    const int drawn = icon_pixels(d, launcher, b);
    std::printf("%s: %d icon pixels\n", b.name, drawn);
    EXPECT_GE(drawn, 20) << "the " << b.name << " button draws no icon";
  }
}

}  // namespace
}  // namespace vexlo::test
