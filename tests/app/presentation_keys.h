#pragma once
// The steps a person takes to record a presentation in the real program
// under Xvfb, shared by the window tests and the benches that record one:
// the recorder's overlay up, Ctrl+Alt+P and a drag over the area until the
// overlay takes it, the recording under way, the pointer glided across the
// area with clicks on the way, Ctrl+Alt+S until the recording's frame goes,
// and the package the recorder publishes beside the video. What each walk
// does between them (how long it records, where it clicks) is its own. The
// includer brings the X headers and program_fixture.h first.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace vexlo::test::presentation_keys {

// The area dragged, from its top left corner to its bottom right one.
struct Area {
  int x0, y0, x1, y1;
};

inline bool shown(Display* d, const std::string& label) { return placed_window(d, DefaultRootWindow(d), label).viewable; }

// Whether the program put its overlay up within a minute and a half: until
// then Ctrl+Alt+P is nobody's.
inline bool overlay_ready(Display* d) {
  return wait_for([&] { return placed_window(d, DefaultRootWindow(d), "overlay-0").id != 0; }, std::chrono::seconds(90));
}

// Ctrl+Alt+P and, once the overlay shows and `settle` has passed, a drag
// over `area` (then `dragged`, where given), made again until the overlay
// takes the area and goes, for a minute at most: a key pressed before the
// program listens is lost.
inline bool take_area(Display* d, const Area& area, std::chrono::milliseconds settle,
                      const std::function<void()>& dragged = {}) {
  return wait_for(
      [&] {
        run("xdotool key --clearmodifiers ctrl+alt+p 2>/dev/null");
        if (!wait_for([&] { return shown(d, "overlay-0"); }, std::chrono::seconds(5))) return false;
        if (settle.count() > 0) std::this_thread::sleep_for(settle);
        drag(d, area.x0, area.y0, area.x1, area.y1);
        if (dragged) dragged();
        return wait_for([&] { return !shown(d, "overlay-0"); }, std::chrono::seconds(5));
      },
      std::chrono::seconds(60));
}

// Whether the area comes to record within half a minute: its frame shown
// and the countdown gone.
inline bool recording(Display* d) {
  return wait_for([&] { return shown(d, "recording-frame") && !shown(d, "recording-countdown"); },
                  std::chrono::seconds(30));
}

// The pointer moved step by step (to `at(step)`, a pause after each) for
// `seconds` from now, however loaded the machine, clicking where
// `click_now(t, clicks)` says so at `t` seconds with `clicks` made so far.
inline void glide(double seconds, std::chrono::milliseconds pause, const std::function<std::pair<int, int>(int)>& at,
                  const std::function<bool(double, int)>& click_now) {
  const auto began = std::chrono::steady_clock::now();
  int clicks = 0;
  for (int step = 0;; ++step) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (t >= seconds) break;
    const bool click = click_now(t, clicks);
    clicks += click;
    const auto [x, y] = at(step);
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + (click ? " click 1" : ""));
    std::this_thread::sleep_for(pause);
  }
}

// Ctrl+Alt+S, again until the recording's frame goes, for half a minute at
// most.
inline void stop(Display* d) {
  (void)wait_for(
      [&] {
        run("xdotool key --clearmodifiers ctrl+alt+s 2>/dev/null");
        return wait_for([&] { return !shown(d, "recording-frame"); }, std::chrono::seconds(5));
      },
      std::chrono::seconds(30));
}

// The package the recorder published beside the video in ~/Videos/Vexlo
// (one holding its project.json), waited for up to `limit`; nothing when
// none came.
inline std::optional<fs::path> published_package(std::chrono::seconds limit) {
  const fs::path videos = fs::path(std::getenv("HOME")) / "Videos" / "Vexlo";
  std::optional<fs::path> package;
  (void)wait_for(
      [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(videos, ec))
          if (entry.path().extension() == ".vexlo" && fs::exists(entry.path() / "project.json")) package = entry.path();
        return package.has_value();
      },
      limit);
  return package;
}

}  // namespace vexlo::test::presentation_keys
