/*
 * Checks a settings record and a settings clipboard payload before other code accepts them. Field
 * checks run through a table that pairs a predicate with a message in three languages, and the
 * first rule that fails decides the answer. The clipboard check goes from the size to the version,
 * the source block and finally the numbers at every depth. Neither check changes its input; the
 * sound names and the window title are fixed data.
 */
#include "vexlo/settings/settings_checks.h"

#include <algorithm>
#include <cmath>

#include "vexlo/settings/preferences.h"

namespace vexlo::settings {
namespace {

// passes is a plain function pointer, so the lambdas in the table cannot capture anything; a rule
// sees only the record it is given.
struct FieldRule {
  bool (*passes)(const Settings&);
  LocalizedText message;
};

// value is a std::string, so == compares the characters and not the pointers. The match is exact:
// "PNG" does not pass for "png".
bool one_of(const std::string& value, std::initializer_list<const char*> allowed) {
  return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; });
}

// The order decides what the user sees, since only the first failing rule is reported. With an
// unknown theme and a quality of 0, the theme message appears, and the quality message comes up
// only after the theme is corrected. Shortcuts have no rule here; apply_settings parses them
// before it runs this table.
const FieldRule kRules[] = {
    {[](const Settings& s) { return one_of(s.interfaceLanguage, {"ru", "uk", "en", "system"}); },
     {"Выберите язык интерфейса", "Виберіть мову інтерфейсу", "Choose an interface language"}},
    {[](const Settings& s) { return one_of(s.interfaceTheme, {"dark", "light", "system"}); },
     {"Выберите тему интерфейса", "Виберіть тему інтерфейсу", "Choose an interface theme"}},
    {[](const Settings& s) { return validate_annotation_settings(s.editor); },
     {"Проверьте стили редактора и выбранные инструменты", "Перевірте стилі редактора та вибрані інструменти",
      "Check the editor styles and selected tools"}},
    {[](const Settings& s) { return quick_overlay_settings_are_valid(s.quickOverlay); },
     {"Выберите от одной до шести разных быстрых команд", "Виберіть від однієї до шести різних швидких команд",
      "Choose between one and six unique quick actions"}},
    {[](const Settings& s) { return video_settings_are_valid(s.video); },
     {"Проверьте настройки видеозаписи", "Перевірте налаштування відеозапису", "Check the video recording settings"}},
    {[](const Settings& s) { return teleprompter_settings_are_valid(s.teleprompter); }, kCheckTeleprompterSettings},
    {[](const Settings& s) { return one_of(s.screenshotFormat, {"png", "jpeg", "webp"}); },
     {"Выберите PNG, JPEG или WebP", "Виберіть PNG, JPEG або WebP", "Choose PNG, JPEG, or WebP"}},
    {[](const Settings& s) { return s.screenshotQuality >= 1 && s.screenshotQuality <= 100; },
     {"Качество снимка должно быть от 1 до 100", "Якість знімка має бути від 1 до 100",
      "Capture quality must be between 1 and 100"}},
    {[](const Settings& s) {
       // The older name "sound-4" is not in the list and would fail here;
       // normalize_loaded_settings renames it to "sound-4-mp3".
       const auto& names = screenshot_sound_names();
       return std::find(names.begin(), names.end(), s.screenshotSound) != names.end();
     },
     {"Выберите доступный звук снимка", "Виберіть доступний звук знімка", "Choose an available screenshot sound"}},
    {[](const Settings& s) { return s.screenshotSoundVolume <= 100; },
     {"Громкость звука снимка должна быть от 0 до 100", "Гучність звуку знімка має бути від 0 до 100",
      "Screenshot sound volume must be between 0 and 100"}},
    {[](const Settings& s) { return s.screenshotCopy || s.screenshotSave; },
     {"Включите копирование или сохранение снимка", "Увімкніть копіювання або збереження знімка",
      "Enable copying or saving captures"}},
    {[](const Settings& s) { return one_of(s.ocrAlphabet, {"auto", "english", "cyrillic"}); },
     {"Выберите автоматический, латинский или кириллический алфавит OCR",
      "Виберіть автоматичну, латинську або кириличну абетку OCR",
      "Choose automatic, Latin, or Cyrillic OCR alphabet"}},
};

// The accepted values of source.kind. The list is matched on its own, without regard to
// source.surface, so a new kind needs one entry here whichever surface it comes from.
const char* const kClipboardKinds[] = {
    "line",           "wave",           "text",           "arrow",           "badge",          "asset",
    "ellipse",        "callout",        "rectangle",      "screenshot-line", "screenshot-rect", "screenshot-text",
    "screenshot-step", "screenshot-blur", "screenshot-arrow", "screenshot-speech", "screenshot-ellipse",
    "screenshot-freehand", "screenshot-pixelate", "screenshot-highlight", "screenshot-spotlight"};

// Walks arrays and objects down to the single values; strings, booleans and null pass. For
// {"a":[1,2000000]} the walk reaches 2000000, which is over the limit, and the false travels up
// through both levels.
bool numbers_in_range(const json::Value& v) {
  if (v.is_number()) {
    // Integers are converted to double too, so a single range test covers both kinds of number.
    double d = v.get<double>();
    return std::isfinite(d) && d >= -1000000.0 && d <= 1000000.0;
  }
  if (v.is_array() || v.is_object()) {
    for (const auto& item : v)
      if (!numbers_in_range(item)) return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& screenshot_sound_names() {
  static const std::vector<std::string> names = {"none",    "standard-1", "sound-2",     "sound-5",    "sound-6",
                                                 "sound-7", "sound-8",    "sound-4-mp3", "sound-7-mp3"};
  return names;
}

// The language affects only the message; the error code is the same for all the rules.
Status check_settings_fields(const Settings& submitted, Language language) {
  for (const FieldRule& rule : kRules)
    if (!rule.passes(submitted)) return make_error(kPreferencesError, std::string(rule.message.in(language)));
  return {};
}

std::string_view settings_window_title(Language language) {
  // The view returned below points into these static texts, so it stays valid after the function
  // returns.
  static constexpr LocalizedText kTitle{"Vexlo — Настройки", "Vexlo — Налаштування", "Vexlo — Settings"};
  return kTitle.in(language);
}

Status check_settings_clipboard_payload(const json::Value& value) {
  // The size is taken from the compact form, so spacing in the text the value came from does not
  // count. Testing it first also limits how much the number walk at the end has to visit.
  if (json::to_compact(value).size() > kSettingsClipboardLimit)
    return make_error(kSettingsClipboardError, kSettingsClipboardTooLarge);
  auto invalid = [] { return make_error(kSettingsClipboardError, kSettingsClipboardInvalid); };
  if (!value.is_object()) return invalid();
  auto version = value.find("version");
  // Only the integer 1: a float 1.0 is another value to the pages.
  if (version == value.end() || !(version->is_number_unsigned() || version->is_number_integer()) ||
      version->get<std::int64_t>() != 1)
    return invalid();
  auto source = value.find("source");
  if (source == value.end() || !source->is_object()) return invalid();
  // In the conditions below the order of the tests matters: an iterator equal to end() must not be
  // dereferenced, and get_ref to a string needs a value already known to be a string.
  auto surface = source->find("surface");
  auto kind = source->find("kind");
  auto label = source->find("label");
  if (surface == source->end() || !surface->is_string() ||
      (surface->get_ref<const std::string&>() != "screenshot" && surface->get_ref<const std::string&>() != "editor"))
    return invalid();
  if (kind == source->end() || !kind->is_string() ||
      std::none_of(std::begin(kClipboardKinds), std::end(kClipboardKinds),
                   [&](const char* k) { return kind->get_ref<const std::string&>() == k; }))
    return invalid();
  // size() counts bytes, not characters. A Cyrillic letter takes two bytes in UTF-8, so 256 of
  // them just fit. An empty label passes.
  if (label == source->end() || !label->is_string() || label->get_ref<const std::string&>().size() > 512)
    return invalid();
  // Runs over the whole value, so numbers in members that are not checked by name above are
  // covered as well.
  if (!numbers_in_range(value)) return invalid();
  return {};
}

}  // namespace vexlo::settings
