#pragma once
// The eight system-wide shortcuts of the settings as one set: the accelerator
// syntax ("CommandOrControl+Shift+X"), its parser, the set's checks with their
// localized messages, and the action each shortcut starts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::settings {

enum Modifier : std::uint8_t {
  kModShift = 1 << 0,
  kModControl = 1 << 1,
  kModAlt = 1 << 2,
  kModSuper = 1 << 3,
};

// One parsed accelerator. `key` is the canonical key name ("X", "F5",
// "PrintScreen", "Space", "ArrowUp", …); equal combinations written in
// different ways have the same identity.
struct ParsedShortcut {
  std::uint8_t modifiers = 0;
  std::string key;

  std::string identity() const;
  bool operator==(const ParsedShortcut&) const = default;
};

// Modifier names: Shift; Control/Ctrl; Alt/Option; Super/Meta/Command/Cmd;
// CommandOrControl/CmdOrCtrl/CommandOrCtrl/CmdOrControl (Control here).
// Keys: A–Z, 0–9, F1–F24, and the named keys of the table in the source.
// Case-insensitive; exactly one key, last.
Result<ParsedShortcut> parse_accelerator(std::string_view text);

enum class ShortcutAction : std::uint8_t {
  SingleCapture = 0,        // `shortcut`: text recognition
  GroupCapture = 1,         // `groupShortcut`
  Screenshot = 2,           // `screenshotShortcut`
  ScreenshotGroup = 3,      // `screenshotGroupShortcut`
  QuickRecord = 4,
  PresentationRecord = 5,
  PauseRecord = 6,
  StopRecord = 7,
  TeleprompterShowHide = 8,   // `teleprompter.globalShortcuts.showHide`
  TeleprompterPlayPause = 9,  // `playPause`
  TeleprompterRewind = 10,    // `rewindTenWords`
  TeleprompterSlower = 11,    // `speedDecrease`
  TeleprompterFaster = 12,    // `speedIncrease`
};

// One of the teleprompter's global bindings that is set and is an
// accelerator: its action, its key in the record (the teleprompter page's
// name of the action), the binding as stored and as parsed.
struct TeleprompterShortcut {
  ShortcutAction action;
  std::string_view name;
  std::string text;
  ParsedShortcut parsed;
};

std::array<std::string, 8> global_shortcut_texts(const Settings& settings);
// The eight, and the teleprompter's five global bindings, all equal.
bool shortcut_settings_equal(const Settings& a, const Settings& b);

// The teleprompter's global bindings that are set and are accelerators, in
// the record's order; a binding the facility cannot hold is not registered.
std::vector<TeleprompterShortcut> teleprompter_global_shortcuts(const Settings& settings);

// The eight parsed shortcuts in index order, or the one localized message.
Result<std::array<ParsedShortcut, 8>> parse_global_shortcuts(const Settings& settings);

// "The shortcut “{}” is already used by another application. Choose another shortcut".
std::string shortcut_taken_message(Language language, std::string_view shortcut_text);
// "One of the shortcuts is used by another application".
std::string_view shortcut_startup_notice_prefix(Language language);

// Which of the set a pressed combination is, given the current settings and
// the two flags; none when the press is to be ignored.
std::optional<ShortcutAction> match_pressed_shortcut(const Settings& settings, const ParsedShortcut& pressed,
                                                     bool recording_shortcut, bool shortcuts_paused);

}  // namespace vexlo::settings
