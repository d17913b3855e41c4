#pragma once
// Texts shown to the user exist in Russian, Ukrainian and English. The
// language index is computed from the interface-language setting each time a
// text is needed: 0 Russian, 1 Ukrainian, 2 English.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

enum class Language : std::uint8_t { Russian = 0, Ukrainian = 1, English = 2 };

struct LocalizedText {
  std::string_view ru;
  std::string_view uk;
  std::string_view en;

  std::string_view in(Language language) const {
    switch (language) {
      case Language::Russian: return ru;
      case Language::Ukrainian: return uk;
      case Language::English: return en;
    }
    return en;
  }
};

// The text of `format` in `language` with its one "{}" replaced by `value`.
std::string format_localized(const LocalizedText& format, Language language, std::string_view value);

// "ru", "uk", "en".
std::string_view language_code(Language language);

// The user's first UI language tag from the environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG, in that order), e.g. "uk_UA"; none for C/POSIX or unset.
std::optional<std::string> system_ui_language();

// "ru", "uk" and "en" name a language; anything else follows the system:
// "uk…" Ukrainian, "ru…" or "be…" Russian, everything else English.
Language resolve_interface_language(std::string_view setting, const std::optional<std::string>& system_language);
inline Language resolve_interface_language(std::string_view setting) {
  return resolve_interface_language(setting, system_ui_language());
}

}  // namespace vexlo
