#pragma once
// The checks a save applies to a submitted settings document, and the
// settings clipboard's payload rules.

#include <optional>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::settings {

// The field groups in their fixed order; fails with the localized message of
// the first group that fails (code kPreferencesError).
Status check_settings_fields(const Settings& submitted, Language language);

// The one text every refused teleprompter section gets, whichever step failed.
inline constexpr LocalizedText kCheckTeleprompterSettings{
    "Проверьте настройки телепромптера", "Перевірте налаштування телесуфлера", "Check the teleprompter settings"};

// "Vexlo — Settings" in the three languages.
std::string_view settings_window_title(Language language);

const std::vector<std::string>& screenshot_sound_names();

inline constexpr std::size_t kSettingsClipboardLimit = 262144;
inline constexpr const char* kSettingsClipboardTooLarge = "Settings clipboard payload is too large";
inline constexpr const char* kSettingsClipboardInvalid = "Settings clipboard payload is invalid";
inline constexpr const char* kSettingsClipboardError = "SETTINGS_CLIPBOARD";
// Fails with kSettingsClipboardError and one of the two texts above when the
// value may not be stored.
Status check_settings_clipboard_payload(const json::Value& value);

// "Invalid color" unless the text is "#" and six hexadecimal digits.
inline constexpr const char* kInvalidColor = "Invalid color";

}  // namespace vexlo::settings
