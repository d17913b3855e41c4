// Key press to painted overlay, as the user sees it: a synthetic press of
// the screenshot shortcut (XTest) and the time until the screen shows the
// overlay with the new capture's frame (a fresh solid screen each time, so
// neither the desktop before nor an older capture counts). Beside the grab
// figures of capture_bench.
//
// Run on a fresh profile with its own Xvfb:
//   tests/run_isolated.sh --xvfb build/overlay_latency_bench [trials]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "x11_fixture.h"
#include "program_fixture.h"
#include "overlay_probe.h"

#include <algorithm>
#include <cstdio>

namespace {

using namespace vexlo::test;
using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (!prepare_program_bench()) return 2;
  Display* d = XOpenDisplay(nullptr);
  X11Painter painter;
  if (!d || !painter.ok()) return 2;
  const fs::path log = fs::temp_directory_path() / ("vexlo-overlay-bench-" + std::to_string(::getpid()) + ".log");
  Program program(log);
  if (!program.ok() || !wait_for([&] { return find_window(d, DefaultRootWindow(d), "overlay-0").exists; }, 60s)) {
    std::fprintf(stderr, "the program did not start; log: %s\n", log.c_str());
    return 1;
  }
  std::this_thread::sleep_for(3s);
  XTestFakeMotionEvent(d, -1, 2, 1078, 0);
  XSync(d, False);

  std::vector<double> ms;
  for (int i = 0; i < trials + 1; ++i) {
    const int colour = i % static_cast<int>(kSolid.size());
    painter.paint_solid(kSolid[colour]);
    const auto pressed = Clock::now();
    tap(d, {XK_Control_L, XK_Print});
    bool painted = false;
    while (Clock::now() - pressed < 10s)
      if (overlay_viewable(d) && overlay_painted(d, colour)) {
        painted = true;
        break;
      }
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    tap(d, {XK_Escape});
    if (!painted || !wait_for([&] { return !overlay_viewable(d); }, 10s)) {
      std::fprintf(stderr, "trial %d: the overlay did not show the new screen (shown %d, colour %d); log: %s\n", i,
                   overlay_viewable(d), shown_colour(d), log.c_str());
      return 1;
    }
    if (i > 0) ms.push_back(elapsed);  // the first opening also loads the page's code
    std::this_thread::sleep_for(400ms);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("key press -> painted overlay with the new frame, %zu trials (1920x1080):\n", ms.size());
  const auto at = [&](std::size_t percent) { return ms[std::min(ms.size() - 1, ms.size() * percent / 100)]; };
  std::printf("  min %.1f ms  median %.1f ms  p90 %.1f ms  p95 %.1f ms  max %.1f ms  (target <= 150 ms)\n", ms.front(),
              ms[ms.size() / 2], at(90), at(95), ms.back());
  XCloseDisplay(d);
  return 0;
}
