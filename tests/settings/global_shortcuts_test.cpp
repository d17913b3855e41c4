// The shortcut set: accelerator parsing, the set's messages, press matching.
#include <gtest/gtest.h>

#include "vexlo/settings/global_shortcuts.h"

namespace vexlo::settings {
namespace {

// Two texts mean the same combination when their identities are equal. Letter case, modifier order
// and aliases disappear in the identity: "Shift+CmdOrCtrl+x" and "ctrl+shift+x" both give
// "Control+Shift+X".
TEST(Accelerators, ParseToOneIdentityPerCombination) {
  struct Case {
    const char* text;
    const char* identity;  // nullptr: refused
  };
  // A text needs a key after its modifiers, so "Ctrl+Shift" and "Ctrl+" are refused. The plus key
  // has to be spelled out, because "+" is the separator: "Ctrl+Plus" parses and "Ctrl++" does not.
  const Case cases[] = {
      {"CommandOrControl+Shift+X", "Control+Shift+X"},
      {"ctrl+shift+x", "Control+Shift+X"},
      {"Shift+CmdOrCtrl+x", "Control+Shift+X"},
      {"Control+PrintScreen", "Control+PrintScreen"},
      {"Control+Alt+Space", "Control+Alt+Space"},
      {"Super+F12", "Super+F12"},
      {"Alt+ArrowUp", "Alt+ArrowUp"},
      {"Alt+Up", "Alt+ArrowUp"},
      {"Control+Alt+KeyR", "Control+Alt+R"},
      {"Ctrl++", nullptr},
      {"Ctrl+Plus", "Control+Plus"},
      {"F25", nullptr},
      {"Ctrl+Shift", nullptr},
      {"Hyper+X", nullptr},
      {"Ctrl+XY", nullptr},
      {"", nullptr},
      {"Ctrl+", nullptr},
  };
  for (const Case& c : cases) {
    auto parsed = parse_accelerator(c.text);
    if (c.identity) {
      // ASSERT stops here on a refusal, since the next line reads the parsed value.
      ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
      EXPECT_EQ(parsed->identity(), c.identity) << c.text;
    } else {
      EXPECT_FALSE(parsed.ok()) << c.text;
    }
  }
}

TEST(GlobalShortcutSet, MessagesInTheSettingsLanguage) {
  Settings s = default_settings();
  ASSERT_TRUE(parse_global_shortcuts(s).ok());
  s.screenshotShortcut = s.groupShortcut;
  EXPECT_EQ(parse_global_shortcuts(s).error().message, "Each action needs a different shortcut");
  s = default_settings();
  // Duplicates are found by identity and not by text, so a different spelling does not get past
  // the check.
  s.shortcut = "ctrl+shift+c";  // the same combination as groupShortcut, spelled otherwise
  s.interfaceLanguage = "uk";
  EXPECT_EQ(parse_global_shortcuts(s).error().message, "Для дій потрібні різні гарячі клавіші");
  s = default_settings();
  // Spaces alone count as no shortcut at all and give the general message, not a parse error.
  s.screenshotShortcut = "   ";
  EXPECT_EQ(parse_global_shortcuts(s).error().message, "Enter all keyboard shortcuts");
  s = default_settings();
  // The prefix follows the settings language, but the parser's own reason is appended in English.
  s.groupShortcut = "Ctrl+Nope";
  s.interfaceLanguage = "ru";
  EXPECT_EQ(parse_global_shortcuts(s).error().message,
            "Некорректная клавиша группы: Couldn't identify \"Nope\" as a valid key");
  s = default_settings();
  s.video.stopRecordShortcut = "";
  s.interfaceLanguage = "uk";
  // For the stop shortcut the prefix is English even with "uk" set. Only the start is compared,
  // which leaves the parser's reason free to vary.
  EXPECT_EQ(parse_global_shortcuts(s).error().message.rfind("Invalid stop-record shortcut: ", 0), 0u);
  EXPECT_EQ(shortcut_taken_message(Language::English, "Ctrl+Q"),
            "The shortcut “Ctrl+Q” is already used by another application. Choose another shortcut");
  EXPECT_EQ(shortcut_taken_message(Language::Russian, "Ctrl+Q"),
            "Сочетание «Ctrl+Q» уже используется другой программой. Выберите другое сочетание");
}

TEST(GlobalShortcutSet, PressMatchingFollowsFlagsAndOrder) {
  Settings s = default_settings();
  // Dereferences without a check, so pass it only texts that parse.
  auto press = [](const char* text) { return *parse_accelerator(text); };
  EXPECT_EQ(match_pressed_shortcut(s, press("Control+PrintScreen"), false, false), ShortcutAction::Screenshot);
  EXPECT_EQ(match_pressed_shortcut(s, press("Ctrl+Shift+X"), false, false), ShortcutAction::SingleCapture);
  EXPECT_EQ(match_pressed_shortcut(s, press("Ctrl+Alt+S"), false, false), ShortcutAction::StopRecord);
  // The first flag is the recording of a new combination and blocks the match. The second is the
  // tray's pause, which blocks the screenshot below but still lets stop and pause through.
  EXPECT_EQ(match_pressed_shortcut(s, press("Ctrl+Alt+R"), true, false), std::nullopt);
  EXPECT_EQ(match_pressed_shortcut(s, press("Control+PrintScreen"), false, true), std::nullopt);
  EXPECT_EQ(match_pressed_shortcut(s, press("Ctrl+Alt+S"), false, true), ShortcutAction::StopRecord);
  EXPECT_EQ(match_pressed_shortcut(s, press("Ctrl+Alt+Space"), false, true), ShortcutAction::PauseRecord);
}

// Each configured combination pressed in the three states of the filter:
// free, with the tray's pause checked (only pause and stop reach the
// action), and while the settings page records a combination (nothing).
TEST(GlobalShortcutSet, PauseAndRecordingFilterEveryAction) {
  const Settings s = default_settings();
  const auto texts = global_shortcut_texts(s);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Relies on global_shortcut_texts listing the shortcuts in the order of the ShortcutAction
    // values. An action added in one place only, or at another position, shifts every later pair.
    const auto action = static_cast<ShortcutAction>(i);
    SCOPED_TRACE(texts[i]);
    auto pressed = parse_accelerator(texts[i]);
    ASSERT_TRUE(pressed.ok());
    // Also shows that no two default combinations collide, since each must lead back to its own
    // action.
    EXPECT_EQ(match_pressed_shortcut(s, *pressed, false, false), action);
    const bool recording_control = action == ShortcutAction::PauseRecord || action == ShortcutAction::StopRecord;
    EXPECT_EQ(match_pressed_shortcut(s, *pressed, false, true),
              recording_control ? std::optional<ShortcutAction>(action) : std::nullopt);
    EXPECT_EQ(match_pressed_shortcut(s, *pressed, true, false), std::nullopt);
    // Recording outranks the pause: with both flags set, even stop and pause are not matched.
    EXPECT_EQ(match_pressed_shortcut(s, *pressed, true, true), std::nullopt);
  }
}

}  // namespace
}  // namespace vexlo::settings
