#pragma once
// The settings window of the real program as its tests find it with
// xdotool. The includer brings program_fixture.h and overlay_probe.h first.
#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>
#include <string>

namespace vexlo::test {

inline std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The X id of a visible window of that instance name; empty for none.
inline std::string visible(const std::string& label) {
  return trimmed(run("xdotool search --onlyvisible --classname '^" + label + "$' 2>/dev/null | head -1"));
}

// The screen kept as `name` in VEXLO_SETTINGS_SHOTS, when it is set, for a
// person to look at.
inline void settings_screenshot(const char* name) {
  if (const char* dir = std::getenv("VEXLO_SETTINGS_SHOTS"))
    run("import -window root '" + std::string(dir) + "/" + name + "'");
}

// The running program's settings window, shown by a second start once the
// program has built its capture overlay (a start before that would become
// the running copy itself); its X id, empty when it never showed.
inline std::string open_settings_window() {
  using namespace std::chrono_literals;
  if (!wait_for([&] { return !trimmed(run("xdotool search --classname '^overlay-0$' 2>/dev/null")).empty(); }, 90s))
    return "";
  std::string main;
  wait_for([&] {
    run("timeout 60 " + std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo 2>/dev/null");
    main = visible("main");
    return !main.empty();
  }, 60s);
  return main;
}

// The desktop each settings-window test starts on: the display kept open
// and openbox running. A test names its suite as this fixture.
class SettingsDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_display_alive();
    display_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(display_);
    XSetErrorHandler(ignore_vanished_windows);
    wm_.emplace();
    ASSERT_TRUE(wm_->wait_running(display_)) << "openbox did not start";
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }
  Display* display_ = nullptr;
  std::optional<WindowManager> wm_;
};

}  // namespace vexlo::test
