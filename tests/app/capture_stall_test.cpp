// A capture started while the main loop is stalled ends by itself: the
// window calls it hands the loop fail after their limit, the start is
// refused with the overlay's failure text, `capture_active` is clear again
// while the loop is still stalled, and once the loop is back a shortcut
// press starts a capture that opens its overlay.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../core/wait_for.h"
#include "shell_internal.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/commands/task_runtime.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/settings/global_shortcuts.h"
#include "vexlo/update_safety/register_commands.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vexlo::testing::wait_for;

// The capture events of the diagnostics session, in order.
std::vector<nlohmann::json> capture_events(const fs::path& data_home) {
  std::vector<nlohmann::json> out;
  const fs::path root = data_home / "vexlo" / "logs" / "runtime";
  if (!fs::exists(root)) return out;
  for (const auto& folder : fs::directory_iterator(root)) {
    std::ifstream in(folder.path() / "events.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (!j.is_discarded() && j.value("component", "") == "capture") out.push_back(j);
    }
  }
  return out;
}

platform::Hotkey screenshot_hotkey(const settings::Settings& settings) {
  auto parsed = settings::parse_global_shortcuts(settings);
  EXPECT_TRUE(parsed.ok());
  const auto& shortcut = (*parsed)[static_cast<std::size_t>(settings::ShortcutAction::Screenshot)];
  EXPECT_EQ(settings::match_pressed_shortcut(settings, shortcut, false, false), settings::ShortcutAction::Screenshot);
  return platform::Hotkey{shortcut.modifiers, shortcut.key};
}

TEST(CaptureStall, StalledMainLoopEndsTheCaptureAndTheNextPressStartsOne) {
  const fs::path home = fs::path(std::getenv("VEXLO_TEST_TMP")) / "capture-stall";
  fs::remove_all(home);
  fs::create_directories(home / "data");
  fs::create_directories(home / "config");
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  runtime::init_runtime_diagnostics();

  webhost::AppContext context = webhost::generate_app_context(webhost::embedded_asset_provider());
  webhost::WebBridge bridge(context, platform::desktop_main_loop());
  vexlo::app::ProgramStates states;
  commands::App app(bridge);
  commands::TaskRuntime tasks(1, 2);
  auto shell = std::make_shared<Shell>(app, states, context, bridge, tasks);
  states.shell = shell;
  auto settings_state = std::make_shared<settings::SettingsState>();
  states.settings = settings_state;
  settings::Settings settings = settings::default_settings();
  settings.interfaceLanguage = "en";
  settings.screenshotSound = "none";
  settings_state->documents.replace_app_settings(settings);
  update_safety::install_update_safety(app, states);

  platform::WebviewHostOptions options = bridge.host_options();
  options.software_rendering = true;
  auto host = platform::create_webview_host(std::move(options));
  ASSERT_TRUE(host.ok()) << host.error().message;
  shell->attach_host(**host);
  install_capture(*shell);
  auto capture_state = states.capture;
  ASSERT_TRUE(capture_state);
  const platform::Hotkey hotkey = screenshot_hotkey(settings);

  // The press is handled on the main loop, which then stalls until the
  // capture it started has ended (or long past every limit).
  bool started = false, ended_while_stalled = false;
  app.main_loop().post([&] {
    shell->handle_global_shortcut(hotkey);
    started = wait_for([&] { return capture_state->capture_active(); }, 10s);
    ended_while_stalled = wait_for([&] { return !capture_state->capture_active(); }, 30s);
    // Back to the loop: the second press, once the queued work has run.
    app.main_loop().post([&] { shell->handle_global_shortcut(hotkey); });
  });
  bool opened = false;
  std::thread watcher([&] {
    opened = wait_for(
        [&] {
          return app.main_loop()
              .call([] { return platform::window_exists("overlay-0"); }, 1s)
              .value_or(false);
        },
        60s);
    app.main_loop().post([&] { (*host)->quit(); });
  });
  (*host)->run();
  watcher.join();

  EXPECT_TRUE(started);
  EXPECT_TRUE(ended_while_stalled) << "the capture waited for the stalled loop";
  EXPECT_TRUE(opened) << "the next press opened no overlay";
  EXPECT_TRUE(capture_state->capture_active()) << "the second capture is open";
  capture::cancel_capture(app, states);
  EXPECT_FALSE(capture_state->capture_active());
  tasks.shutdown();

  const auto events = capture_events(home / "data");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0]["event"], "capture-start-refused");
  EXPECT_EQ(events[0]["data"]["error"], "Could not open the selection overlay: timed out");
  EXPECT_EQ(events[1]["event"], "capture-start");
  runtime::end_runtime_diagnostics_session(0);
}

}  // namespace
}  // namespace vexlo::app
