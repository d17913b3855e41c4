/*
 * Builds the title and two-paragraph text for an update that was not installed or whose result is
 * unknown, in Russian, Ukrainian or English. update_failure_language picks the language from a
 * locale tag, and update_failure_message uses a language and the failure kind to select from a
 * constant table. Neither function keeps state between calls.
 */
#include "vexlo/update_safety/update_failure_message.h"

#include "vexlo/core/text.h"

namespace vexlo::update_safety {
namespace {

// One row of the table: first says what happened, second what the user can do next. The texts
// inside are listed as Russian, Ukrainian, English; a swapped order would still compile and show
// the wrong language.
struct KindTexts {
  LocalizedText title;
  LocalizedText first;
  LocalizedText second;
};

// Linux has no Start menu and no installation prompt of the system's own:
// the texts name the applications menu and the authentication prompt.
constexpr KindTexts kKinds[4] = {
    {{"Vexlo — обновление отменено", "Vexlo — оновлення скасовано", "Vexlo — update cancelled"},
     {"Запрос аутентификации для установки был отменён. Обновление не установлено.",
      "Запит автентифікації для встановлення було скасовано. Оновлення не встановлено.",
      "The authentication prompt was cancelled. The update was not installed."},
     {"Сохранённый пакет и данные Vexlo не удалены. Откройте Vexlo через меню приложений и повторите установку, "
      "подтвердив запрос аутентификации.",
      "Збережений пакет і дані Vexlo не видалено. Відкрийте Vexlo через меню застосунків і повторіть встановлення, "
      "підтвердивши запит автентифікації.",
      "The saved package and Vexlo data were not removed. Open Vexlo from the applications menu and retry "
      "installation, accepting the authentication prompt."}},
    {{"Vexlo — обновление не установлено", "Vexlo — оновлення не встановлено", "Vexlo — update not installed"},
     {"Не удалось проверить или запустить установщик.", "Не вдалося перевірити або запустити інсталятор.",
      "The installer could not be verified or started."},
     {"Сохранённый пакет и данные Vexlo не удалены. Откройте Vexlo через меню приложений. Если ошибка повторяется, "
      "обратитесь в поддержку.",
      "Збережений пакет і дані Vexlo не видалено. Відкрийте Vexlo через меню застосунків. Якщо помилка повторюється, "
      "зверніться до підтримки.",
      "The saved package and Vexlo data were not removed. Open Vexlo from the applications menu. If this happens "
      "again, contact support."}},
    {{"Vexlo — результат установки неизвестен", "Vexlo — результат встановлення невідомий",
      "Vexlo — installation result unknown"},
     {"Не удалось получить результат работы установщика. Не запускайте вторую установку, пока первая не завершится.",
      "Не вдалося отримати результат роботи інсталятора. Не запускайте друге встановлення, доки перше не "
      "завершиться.",
      "The installer result could not be obtained. Do not start another installation while the first one is "
      "running."},
     {"После завершения откройте Vexlo через меню приложений и проверьте версию.",
      "Після завершення відкрийте Vexlo через меню застосунків і перевірте версію.",
      "After it finishes, open Vexlo from the applications menu and check its version."}},
    {{"Vexlo — обновление не установлено", "Vexlo — оновлення не встановлено", "Vexlo — update not installed"},
     {"Установщик завершился с ошибкой.", "Інсталятор завершився з помилкою.", "The installer exited with an error."},
     {"Сохранённый пакет обновления не удалён. Откройте Vexlo через меню приложений. Если ошибка повторяется, "
      "обратитесь в поддержку.",
      "Збережений пакет оновлення не видалено. Відкрийте Vexlo через меню застосунків. Якщо помилка повторюється, "
      "зверніться до підтримки.",
      "The saved update package was not removed. Open Vexlo from the applications menu. If this happens again, "
      "contact support."}},
};

}  // namespace

// A missing tag becomes an empty text and ends as English, as does any other language, such as
// "de_DE". Lowering first lets "RU" match.
Language update_failure_language(const std::optional<std::string>& system_tag) {
  // Only the primary language counts: "ru_BY" is Russian, while Rusyn
  // ("rue_UA") merely shares the first two letters.
  const std::string tag = ascii_lower(system_tag.value_or(""));
  // Cuts at the first separator: "uk_UA.UTF-8" is lowered to "uk_ua.utf-8" and cut to "uk". With
  // no separator find_first_of gives npos and substr keeps the whole tag.
  const std::string primary = tag.substr(0, tag.find_first_of("_-.@"));
  if (primary == "ru") return Language::Russian;
  if (primary == "uk") return Language::Ukrainian;
  return Language::English;
}

UpdateFailureMessage update_failure_message(std::uint8_t kind, Language language) {
  // Kinds count from 1 and rows from 0, so kind 4 reads row 3. A number outside 1 to 4 becomes
  // kind 2, whose text says the installer could not be verified or started; kind 0 or 9 therefore
  // reads row 1, and the index stays within the table. The row order is tied to the numbers
  // callers pass.
  const KindTexts& texts = kKinds[(kind >= 1 && kind <= 4 ? kind : 2) - 1];
  UpdateFailureMessage message;
  message.title = texts.title.in(language);
  // The blank line separates what happened from the advice.
  message.text = std::string(texts.first.in(language)) + "\n\n" + std::string(texts.second.in(language));
  return message;
}

}  // namespace vexlo::update_safety
