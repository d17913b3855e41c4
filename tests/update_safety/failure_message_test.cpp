// The guardian's failure message: its kinds and languages.
#include <gtest/gtest.h>

#include <utility>

#include "vexlo/update_safety/update_failure_message.h"

namespace vexlo::update_safety {
namespace {

// The language comes from the part of the tag before the first separator, compared without regard
// to case: "uk_UA.UTF-8" gives "uk", "RU" gives "ru". The rows cover all four separators used
// here: underscore, hyphen, dot and at sign.
TEST(UpdateFailureMessage, LanguageFollowsTheSessionTag) {
  EXPECT_EQ(update_failure_language(std::string("uk_UA.UTF-8")), Language::Ukrainian);
  EXPECT_EQ(update_failure_language(std::string("ru_BY")), Language::Russian);
  EXPECT_EQ(update_failure_language(std::string("RU")), Language::Russian);
  // Belarusian is not Russian here: only the Russian tag selects it.
  EXPECT_EQ(update_failure_language(std::string("be_BY")), Language::English);
  EXPECT_EQ(update_failure_language(std::string("de_DE")), Language::English);
  // A language whose code merely begins with the same letters is not it.
  const std::pair<const char*, Language> kPrimary[] = {
      {"rue_UA.UTF-8", Language::English}, {"ukr", Language::English},   {"ru-RU", Language::Russian},
      {"ru.UTF-8", Language::Russian},     {"uk@euro", Language::Ukrainian}, {"uk", Language::Ukrainian},
  };
  for (const auto& [tag, language] : kPrimary) EXPECT_EQ(update_failure_language(std::string(tag)), language) << tag;
  // A session without any tag gets English, the same fallback as a tag that names another
  // language.
  EXPECT_EQ(update_failure_language(std::nullopt), Language::English);
}

TEST(UpdateFailureMessage, KindsAndLanguages) {
  // Kind 1 is the one whose English text is pinned in full: the reason first, then a blank line,
  // then what the user can do next.
  const UpdateFailureMessage cancelled = update_failure_message(1, Language::English);
  EXPECT_EQ(cancelled.title, "Vexlo \u2014 update cancelled");
  EXPECT_EQ(cancelled.text,
            "The authentication prompt was cancelled. The update was not installed.\n\nThe saved package and Vexlo "
            "data were not removed. Open Vexlo from the applications menu and retry installation, accepting the "
            "authentication prompt.");
  EXPECT_EQ(update_failure_message(3, Language::Russian).title, "Vexlo \u2014 результат установки неизвестен");
  const UpdateFailureMessage uk = update_failure_message(4, Language::Ukrainian);
  EXPECT_EQ(uk.title, "Vexlo \u2014 оновлення не встановлено");
  // The cut at the first blank line keeps only the reason, so the advice after it can change
  // without breaking this check.
  EXPECT_EQ(uk.text.substr(0, uk.text.find("\n\n")), "Інсталятор завершився з помилкою.");
  // Kinds outside 1..4 read as 2.
  for (std::uint8_t kind : {0, 5, 255}) {
    // 0 and 5 are the neighbours of the valid range and 255 is the largest value the type holds.
    // Title and text are both compared, since a kind could fall back in one and not in the other.
    for (Language language : {Language::Russian, Language::Ukrainian, Language::English}) {
      const UpdateFailureMessage other = update_failure_message(kind, language);
      const UpdateFailureMessage two = update_failure_message(2, language);
      EXPECT_EQ(other.title, two.title);
      EXPECT_EQ(other.text, two.text);
    }
  }
  // The sentence has 47 characters, so 48 takes in the first newline and proves that nothing
  // follows the full stop.
  EXPECT_EQ(update_failure_message(0, Language::English).text.substr(0, 48),
            "The installer could not be verified or started.\n");
  // No Windows words are left in any text.
  for (std::uint8_t kind = 1; kind <= 4; ++kind)
    for (Language language : {Language::Russian, Language::Ukrainian, Language::English}) {
      const std::string text = update_failure_message(kind, language).text;
      EXPECT_EQ(text.find("Windows"), std::string::npos);
      EXPECT_EQ(text.find("Пуск"), std::string::npos);
      // The search is case sensitive, so the word "started" in the text of kind 2 does not count
      // as the menu name.
      EXPECT_EQ(text.find("Start"), std::string::npos);
    }
}

}  // namespace
}  // namespace vexlo::update_safety
