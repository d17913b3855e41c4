// A recording started and stopped from the settings window of the real
// program under a window manager, driven by the keyboard with xdotool: the
// Overview's Quick recording button opens the area overlay, a dragged area
// records, the live strip's time moves on while it runs, and its Stop
// button ends the recording. With "hide the settings window while
// capturing" off, the window stays in sight throughout.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "program_agent.h"
#include "settings_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// The settings window's pixels in the Overview's start card, where the live
// strip's time stands once a recording runs.
std::string strip_pixels(const std::string& main) {
  return run("import -window " + main + " -crop 700x160+280+180 -depth 8 rgb:- 2>/dev/null | md5sum");
}

using SettingsRecording = SettingsDesktop;

TEST_F(SettingsRecording, StartedAndStoppedFromTheOverviewWithItsTimeMovingOn) {
  json settings = json::parse(devtool("get_settings", "{}"));
  settings["hideAppDuringCapture"] = false;
  settings["video"]["captureSystemAudio"] = false;
  settings["video"]["captureMicrophone"] = false;
  settings["video"]["countdownSeconds"] = 0;
  ASSERT_FALSE(devtool("save_settings", json{{"settings", settings}}.dump()).empty());

  Program program(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  ASSERT_TRUE(program.ok());
  const std::string main = open_settings_window();
  ASSERT_FALSE(main.empty()) << "the settings window never opened";

  // The window manager centres the settings window; the Overview's fourth
  // start button, Quick recording, is clicked where a person sees it.
  ASSERT_TRUE(wait_for([&] {
    run("xdotool windowactivate --sync " + main + " 2>/dev/null");
    run("xdotool key --clearmodifiers ctrl+1");
    std::this_thread::sleep_for(1s);
    run("xdotool mousemove 1199 368 click 1");
    return wait_for([&] { return !visible("overlay-0").empty(); }, 5s);
  }, 60s)) << "Quick recording never opened the area overlay";
  ASSERT_TRUE(wait_for([&] {
    drag(display_, 1000, 150, 1700, 650);
    return wait_for([&] { return visible("overlay-0").empty(); }, 3s);
  }, 30s)) << "the overlay never took an area";
  const bool began = wait_for([&] { return !visible("recording-frame").empty(); }, 30s);
  settings_screenshot("recording-began.png");
  ASSERT_TRUE(began) << "the recording never began\n" << run("tail -c 3000 '" + (fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log").string() + "'");

  // The time moves on: the strip's pixels differ a second and a half apart.
  std::this_thread::sleep_for(1500ms);
  const std::string first = strip_pixels(main);
  settings_screenshot("recording-live-1.png");
  std::this_thread::sleep_for(1500ms);
  const std::string second = strip_pixels(main);
  settings_screenshot("recording-live-2.png");
  EXPECT_NE(first, second) << "the live time stood still";

  // Stop, at the right end of the live strip under the start buttons.
  ASSERT_TRUE(wait_for([&] {
    run("xdotool mousemove 1356 459 click 1");
    return wait_for([&] { return visible("recording-frame").empty() && visible("recording-controls").empty(); }, 5s);
  }, 60s)) << "the strip's Stop never ended the recording";
  settings_screenshot("recording-stopped.png");
  // The recording is written to the video folder.
  const fs::path folder = fs::path(std::getenv("HOME")) / "Videos" / "Vexlo";
  EXPECT_TRUE(wait_for([&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().extension() == ".mp4" && e.path().string().find(".partial.") == std::string::npos) return true;
    return false;
  }, 30s)) << "no recording in " << folder;
}

}  // namespace
}  // namespace vexlo::test
