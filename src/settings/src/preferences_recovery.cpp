/*
 * Turns the failure of a settings or usage file read into something the user can act on. An error
 * code is sorted into a cause, and the cause is looked up twice: once for a fixed identifier and
 * once for a sentence in the user's language. preferences_recovery picks which of the two recorded
 * failures to show, and the notice and the JSON are then composed from that record. The only
 * shared state touched here is the documents slot, which is read under the settings lock.
 */
#include "vexlo/settings/preferences_recovery.h"

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json.h"
#include "vexlo/settings/settings_service.h"

namespace vexlo::settings {
namespace {

// The reasons start in lower case and carry no full stop, because recovery_notice places them
// between a dash and its own full stop. The three texts are Russian, Ukrainian and English, in
// that order.
constexpr LocalizedText kUnreadable{"файл не удаётся прочитать", "файл не вдається прочитати",
                                    "the file cannot be read"};
constexpr LocalizedText kTooLarge{"файл слишком большой для файла настроек", "файл завеликий для файлу налаштувань",
                                  "the file is far too large for a settings file"};
constexpr LocalizedText kNotJson{"файл повреждён или обрезан (это не JSON)", "файл пошкоджений або обрізаний (це не JSON)",
                                 "the file is damaged or cut short (it is not JSON)"};
constexpr LocalizedText kWrongContent{"в файле нет нужного поля или у поля неверный тип",
                                      "у файлі бракує потрібного поля або поле має невірний тип",
                                      "a field is missing from the file or has the wrong type"};
constexpr LocalizedText kHeading{"Vexlo не может прочитать настройки", "Vexlo не може прочитати налаштування",
                                 "Vexlo cannot read its settings"};
constexpr LocalizedText kUnknownFile{"файл настроек", "файл налаштувань", "the settings file"};
constexpr LocalizedText kWhatHappens{
    "Файл оставлен без изменений. До перезапуска Vexlo работает с настройками по умолчанию, без глобальных сочетаний "
    "клавиш, и не сохраняет настройки. Исправьте или удалите файл и запустите Vexlo снова.",
    "Файл залишено без змін. До перезапуску Vexlo працює з типовими налаштуваннями, без глобальних сполучень клавіш, "
    "і не зберігає налаштування. Виправте або видаліть файл і запустіть Vexlo знову.",
    "The file is left as it is. Until it restarts, Vexlo runs on default settings, without global shortcuts, and "
    "saves no settings. Repair or remove the file and start Vexlo again."};

}  // namespace

// A code without a branch of its own becomes Unreadable, so an unfamiliar I/O error still gets a
// cause and a text.
RecoveryCause recovery_cause(std::string_view code) {
  if (code == fs::kFileTooLarge) return RecoveryCause::TooLarge;
  if (code == kStoreNotJson) return RecoveryCause::NotJson;
  if (code == kStoreWrongContent) return RecoveryCause::WrongContent;
  return RecoveryCause::Unreadable;
}

// The names do not depend on the language, so a reader of the JSON can branch on "cause" while
// "reason" changes with the interface language.
const char* recovery_cause_name(RecoveryCause cause) {
  switch (cause) {
    case RecoveryCause::Unreadable: return "unreadable";
    case RecoveryCause::TooLarge: return "too-large";
    case RecoveryCause::NotJson: return "not-json";
    case RecoveryCause::WrongContent: return "wrong-content";
  }
  // Reached only by a value that matches none of the cases. The switch has no default, so
  // compilers that warn about unhandled enumerators can point at a newly added cause.
  return "unreadable";
}

std::string_view recovery_reason_text(RecoveryCause cause, Language language) {
  switch (cause) {
    case RecoveryCause::Unreadable: return kUnreadable.in(language);
    case RecoveryCause::TooLarge: return kTooLarge.in(language);
    case RecoveryCause::NotJson: return kNotJson.in(language);
    case RecoveryCause::WrongContent: return kWrongContent.in(language);
  }
  return kUnreadable.in(language);
}

std::optional<PreferencesRecovery> preferences_recovery(SettingsState& state) {
  // The guard keeps the lock until return, so both records are seen in one state and the result is
  // copied out before the lock is released.
  auto guard = state.documents.coordinator->lock_settings();
  // A lock that cannot be taken gives the same answer as having nothing to recover.
  if (!guard.ok()) return std::nullopt;
  // The settings failure has priority: a usage failure is returned only when no settings failure
  // is recorded.
  if ((*guard)->settings_recovery) return (*guard)->settings_recovery;
  return (*guard)->usage_recovery;
}

std::string recovery_notice(const PreferencesRecovery& recovery, Language language) {
  // The generic phrase replaces an empty name only in the notice; the "file" member of the JSON
  // stays empty.
  const std::string file = recovery.file.empty() ? std::string(kUnknownFile.in(language)) : recovery.file;
  return std::string(kHeading.in(language)) + ": " + file + " — " +
         std::string(recovery_reason_text(recovery.cause, language)) + ". " + std::string(kWhatHappens.in(language));
}

std::string write_preferences_recovery_json(const PreferencesRecovery& recovery, Language language) {
  json::Writer w;
  w.begin_object()
      .member("file", recovery.file)
      .member("cause", std::string(recovery_cause_name(recovery.cause)))
      .member("reason", std::string(recovery_reason_text(recovery.cause, language)))
      .member("notice", recovery_notice(recovery, language))
      .member("detail", recovery.detail)
      .end_object();
  return w.take();
}

}  // namespace vexlo::settings
