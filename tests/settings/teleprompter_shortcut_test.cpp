// The teleprompter's five global bindings are held as global shortcuts
// beside the eight of the settings, follow every save that changes them, and
// a press of each is told apart from the capture shortcuts and the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "vexlo/platform/hotkeys.h"
#include "vexlo/settings/settings_service.h"

namespace vexlo::settings {
namespace {

// The system's facility as far as a test can see it: what is held, and one
// combination "another program" already holds.
struct HeldHotkeys : platform::GlobalHotkeys {
  std::vector<platform::Hotkey> held;
  // Registering this exact combination is refused, so tests that need a refusal bind "Ctrl+Alt+Q".
  // Every other combination is accepted.
  platform::Hotkey taken{kModControl | kModAlt, "Q"};
  // Counts attempts, refused ones included, and is not reset by unregister_all(). An unchanged
  // count therefore proves that nothing was registered again, even where the held set would look
  // the same before and after.
  int registrations = 0;

  Status register_hotkey(const platform::Hotkey& hotkey) override {
    ++registrations;
    // A refused hotkey never reaches the held list, so the list contains accepted registrations
    // only and its size can be compared with an expected total.
    if (hotkey == taken) return make_error(platform::kHotkeyTaken, "taken");
    held.push_back(hotkey);
    return {};
  }
  Status unregister_all() override {
    held.clear();
    return {};
  }
  // The handler is dropped, so no press can arrive through this facility. The tests pass a Hotkey
  // straight to match_pressed_shortcut() instead.
  void set_handler(std::function<void(const platform::Hotkey&, bool)>) override {}
  platform::KeyboardState keyboard_state() override { return {}; }
  Status available() const override { return {}; }
  bool holds(const platform::Hotkey& h) const { return std::find(held.begin(), held.end(), h) != held.end(); }
};

struct FacilityEffects : SettingsEffects {
  HeldHotkeys hotkeys;
  // Releasing and registering both act on the one hotkeys member, so whatever a save does through
  // the effects shows up in the same list that a test fills by calling register_global_shortcuts()
  // directly.
  Status unregister_all_shortcuts() override { return hotkeys.unregister_all(); }
  Status register_shortcuts(const Settings& s) override { return register_global_shortcuts(hotkeys, s); }
  // From here on the effects are inert and report success, so a save in these tests can be refused
  // by the hotkeys but not by autostart, the tray or the overlay.
  Result<bool> autostart_enabled() override { return false; }
  Status enable_autostart() override { return {}; }
  Status disable_autostart() override { return {}; }
  void emit(std::string_view, const json::Value&) override {}
  void set_main_window_title(std::string_view) override {}
  Status rebuild_tray(const Settings&) override { return {}; }
  void set_agent_bridge_enabled(bool) override {}
  Status refresh_quick_overlay(const Settings&) override { return {}; }
};

const platform::Hotkey kCtrlAltT{kModControl | kModAlt, "T"};
const platform::Hotkey kCtrlAltY{kModControl | kModAlt, "Y"};

// Default settings with only showHide replaced; std::nullopt leaves the binding unset.
Settings with_show_hide(std::optional<std::string> binding) {
  Settings s = default_settings();
  s.teleprompter.globalShortcuts.showHide = std::move(binding);
  return s;
}

TEST(TeleprompterShowHide, IsRegisteredBesideTheEight) {
  struct Case {
    std::optional<std::string> binding;
    std::size_t held;
    bool holds_t;
  };
  // The third row shows that outer spaces, modifier order and letter case do not matter: "
  // Alt+Ctrl+t " is held as Ctrl+Alt+T, giving 8 + 1 = 9. The last row shows that text which is no
  // shortcut is passed over without an error, leaving 8.
  for (const Case& c : {Case{std::nullopt, 8, false}, Case{"Ctrl+Alt+T", 9, true}, Case{"  Alt+Ctrl+t ", 9, true},
                        Case{"not a key", 8, false}}) {
    HeldHotkeys facility;
    ASSERT_TRUE(register_global_shortcuts(facility, with_show_hide(c.binding)).ok());
    EXPECT_EQ(facility.held.size(), c.held) << c.binding.value_or("unset");
    EXPECT_EQ(facility.holds(kCtrlAltT), c.holds_t) << c.binding.value_or("unset");
  }
}

TEST(TeleprompterShowHide, ATakenBindingIsReported) {
  HeldHotkeys facility;
  Status s = register_global_shortcuts(facility, with_show_hide("Ctrl+Alt+Q"));
  ASSERT_FALSE(s.ok());
  // The error code is the facility's own, but the message is not: the facility says "taken", while
  // the caller receives a sentence naming the binding as it was written in the settings.
  EXPECT_EQ(s.error().code, platform::kHotkeyTaken);
  EXPECT_EQ(s.error().message,
            "The shortcut “Ctrl+Alt+Q” is already used by another application. Choose another shortcut");
  EXPECT_EQ(facility.held.size(), 8u) << "the eight stay held";
}

TEST(TeleprompterShowHide, APressIsToldApartFromTheCaptureShortcuts) {
  const Settings s = with_show_hide("Ctrl+Alt+T");
  EXPECT_EQ(match_pressed_shortcut(s, {kModControl | kModAlt, "T"}, false, false),
            ShortcutAction::TeleprompterShowHide);
  // The binding and the press are the same as above; setting either flag alone is enough to make
  // the press match nothing.
  EXPECT_EQ(match_pressed_shortcut(s, {kModControl | kModAlt, "T"}, true, false), std::nullopt);
  EXPECT_EQ(match_pressed_shortcut(s, {kModControl | kModAlt, "T"}, false, true), std::nullopt);
  // The same combination as a capture shortcut starts the capture.
  Settings shared = default_settings();
  shared.teleprompter.globalShortcuts.showHide = shared.screenshotShortcut;
  // The press is parsed from the settings' own text, so the check holds whatever the default
  // screenshot shortcut is.
  auto screenshot = parse_accelerator(shared.screenshotShortcut);
  ASSERT_TRUE(screenshot.ok());
  EXPECT_EQ(match_pressed_shortcut(shared, *screenshot, false, false), ShortcutAction::Screenshot);
}

// Each of the five, set alone: held beside the eight, and a press of it is
// its own action.
struct GlobalBinding {
  // A pointer to the field, so that one loop can set and read each binding in turn with the .*
  // operator.
  std::optional<std::string> TeleprompterGlobalShortcuts::*member;
  ShortcutAction action;
  const char* name;
};
// AllFiveAreHeldTogetherAndATakenOneIsNamed pairs this table with its keys by index, so the number
// of rows here and the five keys there must stay in step.
const GlobalBinding kFive[] = {
    {&TeleprompterGlobalShortcuts::showHide, ShortcutAction::TeleprompterShowHide, "showHide"},
    {&TeleprompterGlobalShortcuts::playPause, ShortcutAction::TeleprompterPlayPause, "playPause"},
    {&TeleprompterGlobalShortcuts::rewindTenWords, ShortcutAction::TeleprompterRewind, "rewindTenWords"},
    {&TeleprompterGlobalShortcuts::speedDecrease, ShortcutAction::TeleprompterSlower, "speedDecrease"},
    {&TeleprompterGlobalShortcuts::speedIncrease, ShortcutAction::TeleprompterFaster, "speedIncrease"},
};

TEST(TeleprompterGlobalShortcuts, EachOfTheFiveIsHeldAndPressedAsItsOwnAction) {
  for (const GlobalBinding& b : kFive) {
    Settings s = default_settings();
    // The .* operator binds more loosely than the dot, so this reads as
    // (s.teleprompter.globalShortcuts).*(b.member) and needs no parentheses.
    s.teleprompter.globalShortcuts.*b.member = "Ctrl+Alt+T";
    // Settings and facility are new on each pass, so the count is always the eight plus the one
    // binding under test.
    HeldHotkeys facility;
    ASSERT_TRUE(register_global_shortcuts(facility, s).ok()) << b.name;
    EXPECT_EQ(facility.held.size(), 9u) << b.name;
    EXPECT_TRUE(facility.holds(kCtrlAltT)) << b.name;
    EXPECT_EQ(match_pressed_shortcut(s, {kModControl | kModAlt, "T"}, false, false), b.action) << b.name;
    // Unset bindings are left out of the list, hence one entry and not five. The size is asserted
    // first because the lines below index the list.
    const auto listed = teleprompter_global_shortcuts(s);
    ASSERT_EQ(listed.size(), 1u) << b.name;
    EXPECT_EQ(listed[0].name, b.name);
    EXPECT_EQ(listed[0].text, "Ctrl+Alt+T");
  }
}

TEST(TeleprompterGlobalShortcuts, AllFiveAreHeldTogetherAndATakenOneIsNamed) {
  Settings s = default_settings();
  // Only the third key, index 2, is taken. One refusal must not stop the other registrations: 8 +
  // 4 = 12 are held although the call as a whole returns an error.
  const char* keys[] = {"Ctrl+Alt+1", "Ctrl+Alt+2", "Ctrl+Alt+Q", "Ctrl+Alt+4", "Ctrl+Alt+5"};
  for (std::size_t i = 0; i < 5; ++i) s.teleprompter.globalShortcuts.*kFive[i].member = keys[i];
  HeldHotkeys facility;
  Status refused = register_global_shortcuts(facility, s);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, platform::kHotkeyTaken);
  EXPECT_EQ(refused.error().message,
            "The shortcut “Ctrl+Alt+Q” is already used by another application. Choose another shortcut");
  EXPECT_EQ(facility.held.size(), 12u) << "the eight and the four free ones stay held";
  // Index 2 is left out because its key was refused. Matching is given the settings and the
  // pressed key, not the facility, so it does not depend on what is held.
  for (std::size_t i : {0u, 1u, 3u, 4u})
    EXPECT_EQ(match_pressed_shortcut(s, *parse_accelerator(keys[i]), false, false), kFive[i].action) << keys[i];
}

TEST(TeleprompterGlobalShortcuts, OfTwoAlikeTheFirstInTheRecordIsPressed) {
  Settings s = default_settings();
  // speedIncrease is assigned before playPause, yet playPause must win: the order of the fields
  // decides, not the order of assignment.
  s.teleprompter.globalShortcuts.speedIncrease = "Ctrl+Alt+T";
  s.teleprompter.globalShortcuts.playPause = "Ctrl+Alt+T";
  EXPECT_EQ(match_pressed_shortcut(s, {kModControl | kModAlt, "T"}, false, false),
            ShortcutAction::TeleprompterPlayPause);
}

class TeleprompterShortcutSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a folder named after itself, so settings saved by one are not loaded by
    // another. VEXLO_TEST_TMP must be set, since a path cannot be built from a null pointer.
    const std::filesystem::path root = std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) /
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The environment has to point into the test's folder before the settings are loaded below, so
    // that loading and saving stay away from the user's real configuration.
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    effects_ = std::make_shared<FacilityEffects>();
    state_.effects = effects_;
    // The guard lives until SetUp() returns, covering both the load and the replacement in memory,
    // and is released before a test body starts saving.
    auto guard = state_.documents.coordinator->lock_settings();
    state_.documents.replace_app_settings(*load_startup_settings(**guard));
  }
  // Edits a copy of the current teleprompter settings, so everything but showHide is saved back
  // unchanged, and returns the save's own status so that callers can check a refusal.
  Status save_show_hide(std::optional<std::string> binding) {
    TeleprompterSettings t = state_.snapshot().teleprompter;
    t.globalShortcuts.showHide = std::move(binding);
    return save_teleprompter_settings(state_, t);
  }
  SettingsState state_;
  // The same object as state_.effects, kept under its concrete type so that tests can look into
  // its hotkeys.
  std::shared_ptr<FacilityEffects> effects_;
};

TEST_F(TeleprompterShortcutSave, RegistrationFollowsTheSavedBinding) {
  // SetUp() loads the settings but registers nothing, so the eight are registered by hand here.
  // Without this the counts below would not start from a known state.
  ASSERT_TRUE(register_global_shortcuts(effects_->hotkeys, state_.snapshot()).ok());
  ASSERT_TRUE(save_show_hide("Ctrl+Alt+T").ok());
  EXPECT_TRUE(effects_->hotkeys.holds(kCtrlAltT));
  EXPECT_EQ(effects_->hotkeys.held.size(), 9u);

  ASSERT_TRUE(save_show_hide("Ctrl+Alt+Y").ok());
  // The old combination must be released as the new one is taken; otherwise both would stay held.
  EXPECT_FALSE(effects_->hotkeys.holds(kCtrlAltT));
  EXPECT_TRUE(effects_->hotkeys.holds(kCtrlAltY));

  // Another teleprompter setting leaves the held shortcuts alone.
  const int before = effects_->hotkeys.registrations;
  TeleprompterSettings t = state_.snapshot().teleprompter;
  t.autoWordsPerMinute = 90;
  ASSERT_TRUE(save_teleprompter_settings(state_, t).ok());
  // The counter is compared, not the held list: releasing everything and registering the same set
  // again would leave the list looking equal.
  EXPECT_EQ(effects_->hotkeys.registrations, before);

  ASSERT_TRUE(save_show_hide(std::nullopt).ok());
  EXPECT_FALSE(effects_->hotkeys.holds(kCtrlAltY));
  EXPECT_EQ(effects_->hotkeys.held.size(), 8u);
}

TEST_F(TeleprompterShortcutSave, EveryBindingOfTheFiveFollowsItsSave) {
  ASSERT_TRUE(register_global_shortcuts(effects_->hotkeys, state_.snapshot()).ok());
  for (const GlobalBinding& b : kFive) {
    TeleprompterSettings t = state_.snapshot().teleprompter;
    // Clears all five, so the binding set on the next line is the only one. The passes share
    // state_, and each ends with the binding unset and eight held, ready for the next.
    t.globalShortcuts = {};
    t.globalShortcuts.*b.member = "Ctrl+Alt+Y";
    ASSERT_TRUE(save_teleprompter_settings(state_, t).ok()) << b.name;
    EXPECT_TRUE(effects_->hotkeys.holds(kCtrlAltY)) << b.name;
    // Only the local copy t changes here. After the refusal t says Q while the stored settings
    // still say Y, which is why the check below reads a new snapshot.
    t.globalShortcuts.*b.member = "Ctrl+Alt+Q";
    Status refused = save_teleprompter_settings(state_, t);
    ASSERT_FALSE(refused.ok()) << b.name;
    EXPECT_EQ(refused.error().message,
              "The shortcut “Ctrl+Alt+Q” is already used by another application. Choose another shortcut");
    EXPECT_TRUE(effects_->hotkeys.holds(kCtrlAltY)) << b.name << ": the stored binding stays held";
    EXPECT_EQ(state_.snapshot().teleprompter.globalShortcuts.*b.member, "Ctrl+Alt+Y") << b.name;
    // This save goes from the stored Y to unset; the refused Q was never stored, so Y is the one
    // that has to be released.
    t.globalShortcuts.*b.member = std::nullopt;
    ASSERT_TRUE(save_teleprompter_settings(state_, t).ok()) << b.name;
    EXPECT_FALSE(effects_->hotkeys.holds(kCtrlAltY)) << b.name;
    EXPECT_EQ(effects_->hotkeys.held.size(), 8u) << b.name;
  }
}

TEST_F(TeleprompterShortcutSave, ATakenBindingIsRefusedAndTheOldOneKept) {
  // Nothing was registered beforehand, so holding Ctrl+Alt+T afterwards is the work of the saves
  // alone.
  ASSERT_TRUE(save_show_hide("Ctrl+Alt+T").ok());
  Status refused = save_show_hide("Ctrl+Alt+Q");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "The shortcut “Ctrl+Alt+Q” is already used by another application. Choose another shortcut");
  EXPECT_TRUE(effects_->hotkeys.holds(kCtrlAltT));
  EXPECT_EQ(state_.snapshot().teleprompter.globalShortcuts.showHide, "Ctrl+Alt+T");
}

TEST_F(TeleprompterShortcutSave, ASettingsPageSaveKeepsTheBindingHeld) {
  ASSERT_TRUE(save_show_hide("Ctrl+Alt+T").ok());
  Settings next = state_.snapshot();
  // A change to a shortcut outside the teleprompter goes through apply_settings(). The
  // teleprompter's binding must come out of that registration still held, beside the new one.
  next.shortcut = "Ctrl+Shift+Y";
  ASSERT_TRUE(apply_settings(state_, next).ok());
  EXPECT_TRUE(effects_->hotkeys.holds(kCtrlAltT));
  EXPECT_TRUE(effects_->hotkeys.holds(platform::Hotkey{kModControl | kModShift, "Y"}));
}

}  // namespace
}  // namespace vexlo::settings
