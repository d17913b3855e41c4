/*
 * A language setting of "ru", "uk" or "en" decides first, then a system language tag taken from
 * the environment, then English; the resulting Language selects the wording of a localized format
 * and its short code.
 */
#include "vexlo/core/localized.h"

#include <cstdlib>

#include "vexlo/core/text.h"

namespace vexlo {

std::string format_localized(const LocalizedText& format, Language language, std::string_view value) {
  std::string text(format.in(language));
  // Only the first "{}" is filled; a format without one comes back as it is and value is dropped.
  std::size_t at = text.find("{}");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

std::string_view language_code(Language language) {
  switch (language) {
    case Language::Russian: return "ru";
    case Language::Ukrainian: return "uk";
    case Language::English: return "en";
  }
  return "en";
}

std::optional<std::string> system_ui_language() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string text(value);
    // LANGUAGE is a priority list; the first entry is the preferred one.
    text = text.substr(0, text.find(':'));
    if (text.empty()) continue;
    // These names end the whole search, so with LC_ALL=C a LANG of "uk_UA" is not looked at.
    if (text == "C" || text == "POSIX" || text.rfind("C.", 0) == 0) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

Language resolve_interface_language(std::string_view setting, const std::optional<std::string>& system_language) {
  if (setting == "ru") return Language::Russian;
  if (setting == "uk") return Language::Ukrainian;
  if (setting == "en") return Language::English;
  std::string tag = ascii_lower(system_language.value_or(""));
  if (tag.size() < 2) return Language::English;
  // Two letters decide, so "uk_UA.UTF-8" gives Ukrainian.
  std::string_view prefix(tag.data(), 2);
  if (prefix == "uk") return Language::Ukrainian;
  if (prefix == "ru" || prefix == "be") return Language::Russian;
  return Language::English;
}

}  // namespace vexlo
