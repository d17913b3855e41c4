// Captures into the screenshot group with the real program on a real X
// server: the group shortcut and a drag make one item whose picture is on
// the clipboard; a second capture of the same square size lands beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// After the X headers: it takes back the name Status for the program's own.
#include "x11_fixture.h"
// Uses the X types above.
#include "program_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "vexlo/image_codec/image_codec.h"

namespace vexlo::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::find_window;
using test::Program;
using test::run;
using test::wait_for;

Result<RgbaImage> pasted() { return decode_image(run("xclip -selection clipboard -t image/png -o 2>/dev/null")); }

// The frozen screen's pixel at (x, y) of the painted pattern.
bool is_screen_at(const RgbaImage& image, std::uint32_t ix, std::uint32_t iy, int sx, int sy) {
  const std::uint32_t want = test::X11Painter::pattern(sx, sy);
  const std::uint8_t* p = &image.pixels[(std::size_t{iy} * image.width + ix) * 4];
  return p[0] == ((want >> 16) & 0xFF) && p[1] == ((want >> 8) & 0xFF) && p[2] == (want & 0xFF);
}

TEST(GroupCaptureEndToEnd, ShortcutAndDragsBuildTheGroupOnTheClipboard) {
  test::X11Painter painter;
  ASSERT_TRUE(painter.ok());
  painter.paint_pattern();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  int ev, er, major, minor;
  ASSERT_TRUE(XTestQueryExtension(d, &ev, &er, &major, &minor));

  const fs::path log = test::program_log();
  Program program(log);
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(test::overlay_built(d)) << "the program did not build its capture overlay";

  // First capture: a 150 x 150 square at (100, 100).
  ASSERT_TRUE(test::press_until_shown(d, {XK_Control_L, XK_Shift_L, XK_g}, "overlay-0"))
      << "the overlay never showed; program log: " << run("cat " + log.string());
  std::this_thread::sleep_for(500ms);
  test::drag(d, 100, 100, 250, 250);
  Result<RgbaImage> one = make_error("NONE", "");
  ASSERT_TRUE(wait_for([&] { return (one = pasted()).ok() && one->width == 150; }, 20s))
      << "no group picture on the clipboard; program log: " << run("cat " + log.string());
  ASSERT_EQ(one->height, 150u);
  EXPECT_TRUE(is_screen_at(*one, 0, 0, 100, 100));
  EXPECT_TRUE(is_screen_at(*one, 149, 149, 249, 249));

  // Second capture of the same size elsewhere: it lands at (150, 0).
  ASSERT_TRUE(wait_for([&] { return !find_window(d, DefaultRootWindow(d), "overlay-0").viewable; }, 10s));
  // The bare server keeps no copy of the root's pixels under the overlay.
  painter.paint_pattern();
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(test::press_until_shown(d, {XK_Control_L, XK_Shift_L, XK_g}, "overlay-0"));
  std::this_thread::sleep_for(500ms);
  test::drag(d, 400, 300, 550, 450);
  Result<RgbaImage> two = make_error("NONE", "");
  ASSERT_TRUE(wait_for([&] { return (two = pasted()).ok() && two->width == 300; }, 20s))
      << "the second capture did not join; program log: " << run("cat " + log.string());
  ASSERT_EQ(two->height, 150u);
  std::size_t first_wrong = 0, second_wrong = 0;
  for (std::uint32_t y = 0; y < 150; ++y)
    for (std::uint32_t x = 0; x < 150; ++x) {
      if (!is_screen_at(*two, x, y, 100 + static_cast<int>(x), 100 + static_cast<int>(y))) ++first_wrong;
      if (!is_screen_at(*two, 150 + x, y, 400 + static_cast<int>(x), 300 + static_cast<int>(y))) ++second_wrong;
    }
  EXPECT_EQ(first_wrong, 0u) << "the first capture stays at (0, 0)";
  EXPECT_EQ(second_wrong, 0u) << "the second capture lands at (150, 0)";
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vexlo::capture
