// The capture overlay opened again and again, as a user meets it, under a
// window manager (focus matters there): every showing paints only the
// screen of its own capture, never the one of the capture before, and one
// Escape always cancels.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// After the X headers: it takes back the name Status for the program's own.
#include "x11_fixture.h"
// Uses the X types above.
#include "program_fixture.h"
#include "overlay_probe.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace vexlo::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::find_window;
using test::kSolid;
using test::overlay_viewable;
using test::run;
using test::shown_colour;
using test::tap;
using test::wait_for;

TEST(OverlayReopen, EveryShowingPaintsItsOwnCaptureAndOneEscapeCancels) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  int ev, er, major, minor;
  ASSERT_TRUE(XTestQueryExtension(d, &ev, &er, &major, &minor));
  test::X11Painter painter;
  ASSERT_TRUE(painter.ok());
  test::WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d)) << "openbox did not start";

  const fs::path log = test::program_log();
  test::Program program(log);
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(test::overlay_built(d)) << "the program did not build its capture overlay";
  // The pointer rests in a corner: no magnifier or crosshair over the probes.
  XTestFakeMotionEvent(d, -1, 2, 1078, 0);
  XSync(d, False);

  int previous = -1;
  for (int opening = 1; opening <= 5; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening));
    const int colour = (opening - 1) % 3;
    painter.paint_solid(kSolid[colour]);
    ASSERT_EQ(shown_colour(d), colour) << "the desktop shows the new screen";

    // Watch every picture from the key press on: while the overlay is
    // shown it may be empty or the new screen, never the previous capture.
    bool shown = false;
    int stale = 0, samples = 0;
    const auto settle = std::chrono::steady_clock::now() + 15s;
    tap(d, {XK_Control_L, XK_Print});
    std::chrono::steady_clock::time_point steady_since{};
    while (std::chrono::steady_clock::now() < settle) {
      const bool viewable = overlay_viewable(d);
      const int now = shown_colour(d);
      if (viewable) {
        shown = true;
        ++samples;
        if (previous >= 0 && now == previous) ++stale;
        if (now == colour && test::overlay_painted(d, colour)) {
          if (steady_since == std::chrono::steady_clock::time_point{}) steady_since = std::chrono::steady_clock::now();
          if (std::chrono::steady_clock::now() - steady_since > 400ms) break;
        } else {
          steady_since = {};
        }
      }
    }
    ASSERT_TRUE(shown) << "the overlay never showed; program log: " << run("cat " + log.string());
    EXPECT_EQ(stale, 0) << stale << " of " << samples << " pictures showed the previous capture's screen";
    EXPECT_TRUE(test::overlay_painted(d, colour)) << "the overlay shows the new screen";

    // One Escape, and the overlay is gone.
    tap(d, {XK_Escape});
    EXPECT_TRUE(wait_for([&] { return !overlay_viewable(d); }, 5s)) << "one Escape did not cancel";
    if (overlay_viewable(d)) {
      tap(d, {XK_Escape});
      ASSERT_TRUE(wait_for([&] { return !overlay_viewable(d); }, 5s));
    }
    previous = colour;
    std::this_thread::sleep_for(300ms);
  }
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vexlo::capture
