// A save from the settings page: checks, shortcuts, autostart, the store and
// what follows it. The effects are recorded so the order and the roll-back
// after a failed write can be seen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vexlo/settings/settings_service.h"

namespace vexlo::settings {
namespace {

// Appends one line per call to log, so a test can compare the whole sequence. refuse_shortcut and
// fail_enable make a chosen step fail, while autostart keeps the state that the enable and disable
// calls change. The query autostart_enabled is not logged.
struct RecordingEffects : SettingsEffects {
  std::vector<std::string> log;
  bool autostart = false;
  std::string refuse_shortcut;  // a shortcut text that "another program" holds
  bool fail_enable = false;

  Status unregister_all_shortcuts() override {
    log.push_back("unregister");
    return {};
  }
  // Logs before it can refuse, so a refused attempt shows in the log too. Only the main shortcut
  // is written there; a change to another shortcut leaves the line the same.
  Status register_shortcuts(const Settings& s) override {
    log.push_back("register " + s.shortcut);
    for (const auto& text : global_shortcut_texts(s))
      if (text == refuse_shortcut)
        return make_error("HOTKEY_TAKEN", shortcut_taken_message(resolve_interface_language(s.interfaceLanguage), text));
    return {};
  }
  Result<bool> autostart_enabled() override { return autostart; }
  Status enable_autostart() override {
    log.push_back("enable autostart");
    // The attempt is already logged, but autostart stays false, as it would after a real refusal.
    if (fail_enable) return make_error("X", "permission denied");
    autostart = true;
    return {};
  }
  Status disable_autostart() override {
    log.push_back("disable autostart");
    autostart = false;
    return {};
  }
  // The payload is written as compact JSON, so a string keeps its quotes: "uk" is logged as \"uk\"
  // inside the line.
  void emit(std::string_view event, const json::Value& payload) override {
    log.push_back("emit " + std::string(event) + " " + json::to_compact(payload));
  }
  void set_main_window_title(std::string_view title) override { log.push_back("title " + std::string(title)); }
  Status rebuild_tray(const Settings&) override {
    log.push_back("tray");
    return {};
  }
  void set_agent_bridge_enabled(bool enabled) override { log.push_back(enabled ? "bridge on" : "bridge off"); }
  Status refresh_quick_overlay(const Settings&) override {
    log.push_back("quick overlay");
    return {};
  }
};

// Gives each test its own profile folder, named after the test, and a SettingsState wired to
// recording effects with the startup settings already loaded.
class ApplySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // VEXLO_TEST_TMP has to be set in the environment, since a path cannot be built from a null
    // pointer.
    root_ = std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Set before the load below, so that the settings are looked for in this test's folder and not
    // in the user's own profile.
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    setenv("HOME", root_.c_str(), 1);
    effects_ = std::make_shared<RecordingEffects>();
    state_.effects = effects_;
    // The load takes the locked preferences as its argument, so the guard must live until the
    // result has been stored.
    auto guard = state_.documents.coordinator->lock_settings();
    state_.documents.replace_app_settings(*load_startup_settings(**guard));
  }
  std::filesystem::path file() const { return root_ / "vexlo/settings.json"; }
  // Gives an empty string when the file does not exist.
  std::string file_text() const {
    std::ifstream in(file());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path root_;
  SettingsState state_;
  std::shared_ptr<RecordingEffects> effects_;
};

TEST_F(ApplySettings, SuccessfulSaveStoresThenTellsTheProgram) {
  Settings next = default_settings();
  next.interfaceLanguage = "uk";
  next.shortcut = "Ctrl+Shift+Y";
  next.autostart = true;
  next.quickOverlay.positionX = 999;  // pages never move the window
  ASSERT_TRUE(apply_settings(state_, next).ok());
  Settings stored = state_.snapshot();
  EXPECT_EQ(stored.shortcut, "Ctrl+Shift+Y");
  // The position sent by the page is dropped, not stored: 999 went in and the stored value is
  // empty.
  EXPECT_FALSE(stored.quickOverlay.positionX.has_value());
  // The file must equal the writer's output for the stored settings byte for byte, not merely
  // parse to the same values.
  EXPECT_EQ(file_text(), write_settings_json(stored));
  // Shortcuts and autostart come first because they can still refuse the save. The entries from
  // the first emit on are announcements, which a failed write must not reach.
  const std::vector<std::string> expected = {"unregister",
                                             "register Ctrl+Shift+Y",
                                             "enable autostart",
                                             "emit interface-language-changed \"uk\"",
                                             "title Vexlo — Налаштування",
                                             "tray",
                                             "bridge off",
                                             "quick overlay"};
  EXPECT_EQ(effects_->log, expected);

  // The same document again: no re-registration, no autostart change.
  effects_->log.clear();
  ASSERT_TRUE(apply_settings(state_, stored).ok());
  // The log was cleared and its first entry is already the announcement, so nothing was
  // unregistered, registered or enabled before it.
  EXPECT_EQ(effects_->log.front(), "emit interface-language-changed \"uk\"");
}

TEST_F(ApplySettings, RefusalsLeaveEverythingAsItWas) {
  Settings bad = default_settings();
  // The refusal is expected in Russian, the language of the document being saved, although the
  // stored settings do not have it.
  bad.interfaceLanguage = "ru";
  bad.screenshotFormat = "jpg";
  EXPECT_EQ(apply_settings(state_, bad).error().message, "Выберите PNG, JPEG или WebP");
  Settings dup = default_settings();
  dup.screenshotShortcut = dup.shortcut;
  EXPECT_EQ(apply_settings(state_, dup).error().message, "Each action needs a different shortcut");
  // Both refusals come from checks that run before the first effect, so not even an unregister is
  // logged.
  EXPECT_TRUE(effects_->log.empty());
  EXPECT_FALSE(std::filesystem::exists(file()));

  Settings taken = default_settings();
  taken.groupShortcut = "Ctrl+Alt+G";
  effects_->refuse_shortcut = "Ctrl+Alt+G";
  EXPECT_EQ(apply_settings(state_, taken).error().message,
            "The shortcut “Ctrl+Alt+G” is already used by another application. Choose another shortcut");
  // The first pair is the attempt with the new set, the second puts the old set back. Both
  // register lines read alike because only groupShortcut differs and the log shows the main
  // shortcut.
  const std::vector<std::string> restored = {"unregister", "register CommandOrControl+Shift+X", "unregister",
                                             "register CommandOrControl+Shift+X"};
  EXPECT_EQ(effects_->log, restored);
  EXPECT_FALSE(std::filesystem::exists(file()));

  effects_->log.clear();
  effects_->refuse_shortcut.clear();
  // With the shortcut refusal cleared, the save gets as far as autostart. The message expected
  // below is a fixed prefix followed by the reason the effect gave.
  effects_->fail_enable = true;
  Settings autostart = default_settings();
  autostart.autostart = true;
  autostart.interfaceLanguage = "en";
  EXPECT_EQ(apply_settings(state_, autostart).error().message, "Could not enable launch at startup: permission denied");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ApplySettings, FailedWriteRollsBackShortcutsAndAutostart) {
  // Turns settings.json itself into a directory with something in it, so no file can be put in its
  // place and the write has to fail.
  std::filesystem::create_directories(file() / "blocker");
  Settings next = default_settings();
  next.shortcut = "Ctrl+Shift+Y";
  next.autostart = true;
  EXPECT_FALSE(apply_settings(state_, next).ok());
  // Memory must not run ahead of the disk: after the failed write the snapshot is still the
  // defaults.
  EXPECT_EQ(state_.snapshot(), default_settings());
  EXPECT_FALSE(effects_->autostart);
  // The last entry is the undo of autostart, so no announcement followed the failed write.
  EXPECT_EQ(effects_->log.back(), "disable autostart");
  // The new document asks for Ctrl+Shift+Y, so a register line with the default shortcut can only
  // come from the roll-back.
  EXPECT_NE(std::find(effects_->log.begin(), effects_->log.end(), "register CommandOrControl+Shift+X"),
            effects_->log.end());
  auto guard = state_.documents.coordinator->lock_settings();
  // The error stays recorded in the settings slot after the call has returned.
  EXPECT_TRUE((*guard)->settings.pending_error.has_value());
}

TEST_F(ApplySettings, RecoveryStateRefusesBeforeAnyCheck) {
  // A separate state without any effects set, which is enough because the refusal comes before an
  // effect is needed.
  SettingsState recovering;
  {
    // Held only inside this block, so the lock is free again before apply_settings is called.
    auto guard = recovering.documents.coordinator->lock_settings();
    (*guard)->settings.state = PreferencesSlotState::RecoveryRequired;
  }
  Settings bad = default_settings();
  bad.interfaceLanguage = "uk";
  // The format is invalid as well, yet the recovery message is the one returned, which shows that
  // the state is looked at first.
  bad.screenshotFormat = "gif";
  EXPECT_EQ(apply_settings(recovering, bad).error().message, "Preferences load requires explicit recovery");
}

TEST_F(ApplySettings, SmallerChangesAndClipboard) {
  // The trailing space is not trimmed away: seven characters pass, eight are refused.
  EXPECT_EQ(set_default_annotation_color(state_, "#ABCDEF ").error().message, "Invalid color");
  ASSERT_TRUE(set_default_annotation_color(state_, "#ABCDEF").ok());
  EXPECT_EQ(state_.snapshot().editor.annotationColor, "#ABCDEF");
  EXPECT_EQ(file_text(), write_settings_json(state_.snapshot()));

  EXPECT_FALSE(get_settings_clipboard(state_).has_value());
  auto payload = *json::parse_value(R"({"version":1,"source":{"surface":"screenshot","kind":"screenshot-arrow","label":"A"}})");
  ASSERT_TRUE(set_settings_clipboard(state_, payload).ok());
  // The event carries null and not the content, so a page has to fetch the clipboard itself.
  EXPECT_EQ(effects_->log.back(), "emit settings-clipboard-changed null");
  EXPECT_EQ(set_settings_clipboard(state_, json::Value::array()).error().message, kSettingsClipboardInvalid);
  // The refused array did not replace or clear the earlier payload.
  EXPECT_EQ(*get_settings_clipboard(state_), payload);
}

TEST_F(ApplySettings, UsageCountsTellThePagesAfterEveryAttempt) {
  {
    // SetUp loads only the settings, so the usage slot is loaded here. The settings lock is taken
    // before usage_mutex; keep that order wherever both are needed, or two threads could wait for
    // each other.
    auto guard = state_.documents.coordinator->lock_settings();
    std::lock_guard<std::mutex> lock(state_.documents.usage_mutex);
    state_.documents.usage = *load_usage_statistics(**guard);
  }
  record_usage(state_, UsageCount::Capture);
  ASSERT_FALSE(effects_->log.empty());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(effects_->log.back().rfind("emit usage-statistics-changed {\"days\":[", 0), 0u);
  EXPECT_NE(effects_->log.back().find("\"totalCaptures\":1,"), std::string::npos);

  auto owner = PreferencesUpdateOwner::register_owner(state_.documents.coordinator, update_safety::new_update_safety(),
                                                      file().string(), (root_ / "vexlo/usage-statistics.json").string());
  ASSERT_TRUE(owner.ok());
  // From here on, changes go through the registered owner and its leases.
  state_.attach_update_owner(*owner);
  // The earlier count left a regular file here. It must go first, because a directory cannot be
  // created under a file's name, and the directory is what makes the next write fail.
  std::filesystem::remove(root_ / "vexlo/usage-statistics.json");
  std::filesystem::create_directories(root_ / "vexlo/usage-statistics.json/blocker");
  effects_->log.clear();
  record_usage(state_, UsageCount::Recording, 1500);
  // The failed write is reported first, and the new numbers are still sent. The capture from
  // before is kept and 1500 is added as video duration.
  ASSERT_EQ(effects_->log.size(), 2u);
  EXPECT_EQ(effects_->log[0], "emit native-usage-persistence-error \"USAGE_PERSISTENCE_PENDING\"");
  EXPECT_NE(effects_->log[1].find("\"totalCaptures\":1,\"totalOcr\":0,\"totalVideoDurationMs\":1500}"), std::string::npos);

  // Saves now run guarded, and still work.
  Settings next = default_settings();
  next.interfaceTheme = "light";
  ASSERT_TRUE(save_settings(state_, next).ok());
  EXPECT_EQ(state_.snapshot().interfaceTheme, "light");
}

TEST(PrintScreenPolling, ReportsOnlyModifiedPrintScreenWhileRecording) {
  platform::KeyboardState keys;
  keys.print_screen = true;
  // PrintScreen without a modifier is not reported, even while recording a combination.
  EXPECT_EQ(poll_print_screen_shortcut(true, keys), std::nullopt);
  // Super is spelled "Command" in the text. The names come in a fixed order, Command, Ctrl, Alt,
  // Shift, whatever order the keys were set in.
  keys.super = keys.control = true;
  EXPECT_EQ(poll_print_screen_shortcut(true, keys), "Command+Ctrl+PrintScreen");
  EXPECT_EQ(poll_print_screen_shortcut(false, keys), std::nullopt);
  keys.super = false;
  // control is still set from the earlier step, which is why Ctrl appears in the expected text.
  keys.alt = keys.shift = true;
  EXPECT_EQ(poll_print_screen_shortcut(true, keys), "Ctrl+Alt+Shift+PrintScreen");
}

}  // namespace
}  // namespace vexlo::settings
