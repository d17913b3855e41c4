// A settings save rebuilds the tray through the shell: the new menu is
// built before the old one goes, so a save whose tray cannot be built keeps
// the user's tray (in its old language) while the settings stay stored,
// and the next good save brings the tray up to date.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell_internal.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

namespace fs = std::filesystem;

TEST(SettingsSaveTray, FailedRebuildKeepsTheTrayAndTheSavedSettings) {
  webhost::AppContext context = webhost::generate_app_context(webhost::embedded_asset_provider());
  webhost::WebBridge bridge(context, platform::desktop_main_loop());
  vexlo::app::ProgramStates states;
  commands::App app(bridge);
  commands::TaskRuntime tasks(1, 1);
  auto shell = std::make_shared<Shell>(app, states, context, bridge, tasks);
  states.shell = shell;
  auto state = std::make_shared<settings::SettingsState>();
  states.settings = state;
  platform::WebviewHostOptions options = bridge.host_options();
  options.software_rendering = true;
  auto host = platform::create_webview_host(std::move(options));
  ASSERT_TRUE(host.ok()) << host.error().message;
  shell->attach_host(**host);
  {
    auto guard = state->documents.coordinator->lock_settings();
    ASSERT_TRUE(guard.ok());
    auto loaded = settings::load_startup_settings(**guard);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    state->documents.replace_app_settings(*loaded);
  }
  state->effects = make_settings_effects(*shell);

  settings::Settings english = state->snapshot();
  english.interfaceLanguage = "en";
  ASSERT_TRUE(settings::apply_settings(*state, english).ok());
  ASSERT_TRUE(shell->tray());
  EXPECT_EQ(shell->tray()->menu_entries()[0].label, "Take capture");
  state->shortcuts_paused = true;
  ASSERT_TRUE(shell->tray()->set_checked("pause", true).ok());

  // The tray's icon folder becomes a file: the next rebuild cannot finish.
  auto folder = tray_icon_folder();
  ASSERT_TRUE(folder.ok());
  fs::remove_all(*folder);
  std::ofstream(*folder) << "in the way";

  settings::Settings russian = english;
  russian.interfaceLanguage = "ru";
  Status failed = settings::apply_settings(*state, russian);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("tray icon"), std::string::npos) << failed.error().message;
  ASSERT_TRUE(shell->tray()) << "the user keeps a tray";
  EXPECT_EQ(shell->tray()->menu_entries()[0].label, "Take capture") << "the tray that was there, unchanged";
  EXPECT_EQ(state->snapshot().interfaceLanguage, "ru") << "the settings are stored all the same";
  EXPECT_FALSE(state->shortcuts_paused.load());

  fs::remove(*folder);
  ASSERT_TRUE(settings::apply_settings(*state, russian).ok());
  const auto entries = shell->tray()->menu_entries();
  EXPECT_EQ(entries[0].label, "Сделать снимок");
  EXPECT_FALSE(entries[11].checked) << "a save turns the pause mark off";
  EXPECT_EQ(shell->tray()->tooltip(), "Vexlo — выделите область, чтобы скопировать текст");
}

}  // namespace
}  // namespace vexlo::app
