// The quick-record key in the real program on a real X server, pressed with
// xdotool as a user would: the capture overlay opens in video mode with the
// runtime selecting a quick recording, and a right click on the overlay
// (its cancel) brings the runtime back to idle, so the key opens it again.
// The runtime the program left is read from its diagnostics session.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// Every event of one component from the program's diagnostics sessions, in order.
std::vector<json> diagnostic_events(const std::string& component) {
  std::vector<json> out;
  const fs::path root = fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "logs" / "runtime";
  if (!fs::exists(root)) return out;
  for (const auto& folder : fs::directory_iterator(root)) {
    std::ifstream in(folder.path() / "events.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto j = json::parse(line, nullptr, false);
      if (!j.is_discarded() && j.value("component", "") == component) out.push_back(j);
    }
  }
  return out;
}

// "phase/mode" of the last runtime the recorder recorded.
std::string last_runtime() {
  const auto events = diagnostic_events("recording");
  if (events.empty()) return "none";
  const json& data = events.back()["data"];
  return data.value("phase", "?") + "/" + (data["mode"].is_string() ? data["mode"].get<std::string>() : "null");
}

int started_video_captures() {
  int n = 0;
  for (const json& e : diagnostic_events("capture"))
    n += e.value("event", "") == "capture-start" && e["data"].value("mode", -1) == 2 && !e["data"].value("flag", true);
  return n;
}

Found overlay(Display* d) { return find_window(d, DefaultRootWindow(d), "overlay-0"); }

// The default quick-record shortcut; the grab may need a moment after start-up.
bool press_quick_record_until_shown(Display* d) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    run("xdotool key ctrl+alt+r");
    if (wait_for([&] { return overlay(d).viewable; }, 10s)) return true;
  }
  return false;
}

TEST(QuickRecordProgram, KeyOpensTheVideoOverlayAndItsCancelReturnsToIdle) {
  ASSERT_FALSE(run("command -v xdotool").empty()) << "xdotool is part of the test set-up";
  keep_display_alive();
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(display);
  Display* d = display.get();
  XSetErrorHandler(ignore_vanished_windows);
  auto program = std::make_unique<Program>(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  ASSERT_TRUE(program->ok());
  // The program has set up once its first overlay exists.
  ASSERT_TRUE(wait_for([&] { return overlay(d).exists; }, 90s)) << "the program never set up";

  ASSERT_TRUE(press_quick_record_until_shown(d)) << "the overlay never showed";
  EXPECT_EQ(last_runtime(), "selecting/quick");
  EXPECT_EQ(started_video_captures(), 1) << "one capture in video mode for a quick recording";

  // The overlay page answers a right click with cancel_capture once it runs.
  ASSERT_TRUE(wait_for(
      [&] {
        run("xdotool mousemove 400 300 click 3");
        return wait_for([&] { return !overlay(d).viewable; }, 2s);
      },
      30s))
      << "the overlay never closed";
  ASSERT_TRUE(wait_for([&] { return last_runtime() == "idle/null"; }, 10s)) << last_runtime();

  ASSERT_TRUE(press_quick_record_until_shown(d)) << "an idle recorder opens the overlay again";
  EXPECT_EQ(last_runtime(), "selecting/quick");
  EXPECT_EQ(started_video_captures(), 2);
}

}  // namespace
}  // namespace vexlo::test
