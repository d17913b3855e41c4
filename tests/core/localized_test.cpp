/*
 * Checks how the interface language is chosen from a setting and the system locale, and how a
 * localized text takes its argument. One test passes the system language in directly; the next
 * lets the code read it from environment variables that the test sets.
 */
#include "vexlo/core/localized.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vexlo {
namespace {

TEST(Localized, ResolvesSettingThenSystemLanguage) {
  struct Case {
    const char* setting;
    std::optional<std::string> system;
    Language expected;
  };
  // The setting matches exactly, so "RU" and "ru-RU" fall through to the system value, while that
  // value matches by its language part in either case: "RU-ru" gives Russian.
  const Case cases[] = {
      {"uk", "ru_RU", Language::Ukrainian}, {"ru", std::nullopt, Language::Russian},
      {"en", "uk_UA", Language::English},   {"system", "be_BY", Language::Russian},
      {"system", "uk-UA", Language::Ukrainian}, {"system", "de_DE", Language::English},
      {"system", "RU-ru", Language::Russian}, {"system", std::nullopt, Language::English},
      {"RU", "uk_UA", Language::Ukrainian},  {"ru-RU", "fr_FR", Language::English},
      {"system", "u", Language::English},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_interface_language(c.setting, c.system), c.expected) << c.setting << " " << c.system.value_or("-");
}

TEST(Localized, SystemLanguageComesFromTheLocaleEnvironment) {
  // Clears the variables that could outrank LANG, so that the first check depends on LANG.
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "uk_UA.UTF-8", 1);
  EXPECT_EQ(system_ui_language(), "uk_UA.UTF-8");
  setenv("LANGUAGE", "be:ru", 1);
  EXPECT_EQ(resolve_interface_language("system"), Language::Russian);
  // An empty LANGUAGE is passed over, and LC_ALL=C then yields no language although LANG still
  // holds uk_UA.UTF-8.
  setenv("LANGUAGE", "", 1);
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(system_ui_language(), std::nullopt);
}

TEST(Localized, FormatsThePlaceholder) {
  constexpr LocalizedText cleared{"Группа очищена: {} фрагм.", "Групу очищено: {} фрагм.", "Group cleared: {} items"};
  EXPECT_EQ(format_localized(cleared, Language::Russian, "5"), "Группа очищена: 5 фрагм.");
  EXPECT_EQ(format_localized(cleared, Language::English, "2"), "Group cleared: 2 items");
  EXPECT_EQ(language_code(Language::Ukrainian), "uk");
}

}  // namespace
}  // namespace vexlo
