#pragma once
// Why a preferences file put the program in the recovery state, in words a
// user can act on: which file, what is wrong with it, and what the program
// does meanwhile. The start-up load files the record in the preferences
// state; the notification at start and the settings page read it from there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/localized.h"

namespace vexlo::settings {

struct SettingsState;

enum class RecoveryCause : std::uint8_t {
  Unreadable,    // the file (or its folder) cannot be read
  TooLarge,      // far beyond what the program ever writes
  NotJson,       // garbage, truncated, cut short
  WrongContent,  // JSON, but a field is missing or has the wrong type
};

struct PreferencesRecovery {
  std::string file;  // the file left untouched; empty when its path is unknown
  RecoveryCause cause = RecoveryCause::Unreadable;
  std::string detail;  // the read error itself (English)
};

// Codes of a store read that failed past the file's bytes.
inline constexpr const char* kStoreNotJson = "STORE_NOT_JSON";
inline constexpr const char* kStoreWrongContent = "STORE_WRONG_CONTENT";

RecoveryCause recovery_cause(std::string_view error_code);
const char* recovery_cause_name(RecoveryCause cause);  // "unreadable", "too-large", "not-json", "wrong-content"

// The settings file's record first, then the usage statistics'; none when
// both files loaded.
std::optional<PreferencesRecovery> preferences_recovery(SettingsState& state);

// One paragraph for a notification or a page: the file, the reason, and
// what the recovery state does (defaults, no global shortcuts, the file
// untouched until the user repairs or removes it and starts again).
std::string recovery_notice(const PreferencesRecovery& recovery, Language language);
std::string_view recovery_reason_text(RecoveryCause cause, Language language);

// {"file":…,"cause":…,"reason":…,"notice":…,"detail":…} for the pages.
std::string write_preferences_recovery_json(const PreferencesRecovery& recovery, Language language);

}  // namespace vexlo::settings
