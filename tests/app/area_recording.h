// An area recording started and stopped in the real program as a user does:
// the quick-record key, a drag over the overlay, the stop key. Shared by the
// real-program tests of the recording's chrome.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <string>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"
#include "program_agent.h"

namespace vexlo::test {

inline PlacedWindow window(Display* d, const std::string& label) {
  return placed_window(d, DefaultRootWindow(d), label);
}

// The test's own connection to the X server, its vanished-window errors
// ignored; the caller asserts it opened.
using DisplayHold = std::unique_ptr<Display, int (*)(Display*)>;
inline DisplayHold open_display() {
  keep_display_alive();
  DisplayHold display(XOpenDisplay(nullptr), XCloseDisplay);
  XSetErrorHandler(ignore_vanished_windows);
  return display;
}

// The quick-access button on, sound off (no sound server is needed).
inline void prepare_settings() {
  nlohmann::json settings = nlohmann::json::parse(devtool("get_settings", "{}"));
  settings["quickOverlay"]["enabled"] = true;
  settings["video"]["captureSystemAudio"] = false;
  settings["video"]["captureMicrophone"] = false;
  ASSERT_FALSE(devtool("save_settings", nlohmann::json{{"settings", settings}}.dump()).empty());
}

// The overlay answers a drag once its page runs: drag until it hides.
inline bool take_area(Display* d) {
  return wait_for(
      [&] {
        drag(d, 100, 100, 900, 700);
        return wait_for([&] { return !window(d, "overlay-0").viewable; }, 3s);
      },
      30s);
}

// The shortcut, the area and the countdown. A start while the chrome's pages
// are still loading is refused with "Try again in a second", so the test
// tries again as the user is told to.
inline bool start_area_recording(Display* d, const std::function<void()>& on_overlay = {}) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!press_until_shown(d, {XK_Control_L, XK_Alt_L, XK_r}, "overlay-0")) return false;
    if (on_overlay) on_overlay();
    if (!take_area(d)) return false;
    if (wait_for([&] { return window(d, "recording-countdown").viewable; }, 10s)) return true;
  }
  return false;
}

// The stop key until the frame goes (the key grab may need a moment).
inline bool stop_recording(Display* d) {
  return wait_for(
      [&] {
        run("xdotool key ctrl+alt+s");
        return wait_for([&] { return !window(d, "recording-frame").viewable; }, 5s);
      },
      30s);
}

// The recording the recorder has finished in `videos` (an .mp4 no longer
// partial), waited for up to 30 seconds; empty when none came.
inline fs::path finished_film(const fs::path& videos) {
  fs::path film;
  wait_for([&] {
    for (const auto& e : fs::directory_iterator(videos))
      if (e.path().extension() == ".mp4" && e.path().string().find(".partial") == std::string::npos) film = e.path();
    return !film.empty();
  }, 30s);
  return film;
}

// The program started, its log `log` in the test's folder, until its chrome
// is set up: the quick-access button shows and the control bar's window is
// made. Called in ASSERT_NO_FATAL_FAILURE; `program` keeps it for the test.
inline void start_program(Display* d, std::unique_ptr<Program>& program, const std::string& log = "vexlo.log") {
  program = std::make_unique<Program>(fs::path(std::getenv("VEXLO_TEST_TMP")) / log);
  ASSERT_TRUE(program->ok());
  ASSERT_TRUE(wait_for([&] { return window(d, "quick-overlay").viewable; }, 90s)) << "the program never set up";
  ASSERT_TRUE(wait_for([&] { return window(d, "recording-controls").id != 0; }, 30s));
}

}  // namespace vexlo::test
