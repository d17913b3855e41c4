/*
 * Builds the tray menu from the settings and the language, turns a chosen entry's id back into a
 * call on TrayActions, and words the notices that go with those actions. The id strings join the
 * two halves: tray_menu_entries hands them out and handle_tray_menu_event compares against the
 * same spellings. Nothing here keeps state between calls; the texts are constants, and the pause
 * state is read through TrayActions when its event arrives.
 */
#include "vexlo/app/tray_menu.h"

#include <algorithm>

#include "vexlo/settings/global_shortcuts.h"

namespace vexlo::app {
namespace {

using platform::TrayMenuEntry;

// handle_tray_menu_event matches the id as literal text, so an id changed here alone leaves an
// entry that does nothing when chosen. The label's texts stand in the order Russian, Ukrainian,
// English, and the compiler cannot notice a swap.
struct EntryText {
  const char* id;
  LocalizedText label;
};

constexpr EntryText kScreenshot{"screenshot", {"Сделать снимок", "Зробити знімок", "Take capture"}};
constexpr EntryText kScreenshotGroup{"screenshot_group",
                                     {"Добавить снимок в склейку", "Додати знімок до склейки", "Add capture to collage"}};
constexpr EntryText kClearScreenshotGroup{
    "clear_screenshot_group", {"Очистить склейку снимков", "Очистити склейку знімків", "Clear capture collage"}};
constexpr EntryText kRecognize{"recognize", {"Распознать текст", "Розпізнати текст", "Recognize text"}};
constexpr EntryText kRecognizeGroup{"recognize_group",
                                    {"Добавить фрагмент в группу", "Додати фрагмент до групи", "Add item to group"}};
constexpr EntryText kClearGroup{"clear_group", {"Очистить группу", "Очистити групу", "Clear group"}};
constexpr EntryText kLast{"last", {"Скопировать последний результат", "Скопіювати останній результат",
                                   "Copy latest result"}};
constexpr EntryText kPauseRecording{"pause_recording", {"Пауза / продолжить запись", "Пауза / продовжити запис",
                                                        "Pause / resume recording"}};
constexpr EntryText kStopRecording{"stop_recording", {"Остановить и сохранить запись", "Зупинити й зберегти запис",
                                                      "Stop and save recording"}};
constexpr EntryText kSettings{"settings", {"Настройки…", "Налаштування…", "Settings…"}};
constexpr EntryText kPause{"pause", {"Приостановить только глобальные сочетания", "Призупинити лише глобальні сполучення",
                                     "Pause global shortcuts only"}};
constexpr EntryText kQuit{"quit", {"Выйти", "Вийти", "Quit"}};

constexpr LocalizedText kTooltip{"Vexlo — выделите область, чтобы скопировать текст",
                                 "Vexlo — виділіть область, щоб скопіювати текст", "Vexlo — select an area to copy text"};
constexpr LocalizedText kCollageCleared{"Склейка очищена: {} фрагм.", "Склейку очищено: {} фрагм.",
                                        "Capture collage cleared: {} items"};
constexpr LocalizedText kGroupCleared{"Группа очищена: {} фрагм.", "Групу очищено: {} фрагм.", "Group cleared: {} items"};
constexpr LocalizedText kGroupEmpty{"Группа уже пуста", "Група вже порожня", "The group is already empty"};

// A row applies when the error code begins with code_prefix, so one row can serve a family of
// codes: OVERLAY_ would also catch a code such as OVERLAY_BUSY.
struct CodeText {
  std::string_view code_prefix;
  LocalizedText text;
};
// refusal_notice takes the first row that matches. No prefix here begins another, so the order is
// free; a longer prefix that extends a shorter one would have to stand above it.
constexpr CodeText kRefusals[] = {
    // The group was cleared or replaced between the action's start and its edit.
    {"COLLAGE_ADMISSION_REQUIRED",
     {"Склейка была очищена, пока действие начиналось; повторите его",
      "Склейку було очищено, поки дія починалася; повторіть її",
      "The collage was cleared while the action was starting; try it again"}},
    // Another edit moved the group on between the action's start and its edit.
    {"COLLAGE_GENERATION_CHANGED",
     {"Склейка изменилась, пока действие начиналось; повторите его",
      "Склейка змінилася, поки дія починалася; повторіть її",
      "The collage changed while the action was starting; try it again"}},
    {"CAPTURE_WORK_ALREADY_ACTIVE",
     {"Снимок экрана уже выполняется", "Знімок екрана вже виконується", "A capture is already in progress"}},
    {"OVERLAY_",
     {"Vexlo обновляется; повторите через минуту", "Vexlo оновлюється; повторіть за хвилину",
      "Vexlo is being updated; try again in a moment"}},
};
constexpr LocalizedText kRefused{"Действие не удалось начать ({})", "Дію не вдалося розпочати ({})",
                                 "The action could not be started ({})"};

using ShownAccelerator = std::function<bool(const platform::Hotkey&)>;

// A null accelerator gives an entry without a shortcut. With one that parses, an empty callback
// shows it unconditionally, and otherwise the callback decides.
TrayMenuEntry item(const EntryText& text, Language language, const std::string* accelerator = nullptr,
                   const ShownAccelerator& shown = {}) {
  TrayMenuEntry e;
  e.id = text.id;
  e.label = std::string(text.label.in(language));
  if (accelerator) {
    // An empty or unparsable shortcut leaves the entry without one.
    if (auto parsed = settings::parse_accelerator(*accelerator); parsed.ok()) {
      platform::Hotkey hotkey{parsed->modifiers, parsed->key};
      // The callback is tested before the call because calling an empty std::function throws.
      if (!shown || shown(hotkey)) e.accelerator = std::move(hotkey);
    }
  }
  return e;
}

TrayMenuEntry separator() {
  TrayMenuEntry e;
  e.kind = TrayMenuEntry::Kind::Separator;
  return e;
}

}  // namespace

std::vector<TrayMenuEntry> tray_menu_entries(const settings::Settings& s, Language language,
                                             const ShownAccelerator& shown) {
  TrayMenuEntry pause = item(kPause, language);
  pause.kind = TrayMenuEntry::Kind::Toggle;
  // The mark starts off; handle_tray_menu_event moves it through set_pause_mark.
  pause.checked = false;
  // Only entries given a settings string can carry a shortcut; the clearing, last result,
  // settings, pause and quit entries are built without one.
  return {
      item(kScreenshot, language, &s.screenshotShortcut, shown),
      item(kScreenshotGroup, language, &s.screenshotGroupShortcut, shown),
      item(kClearScreenshotGroup, language),
      item(kRecognize, language, &s.shortcut, shown),
      item(kRecognizeGroup, language, &s.groupShortcut, shown),
      item(kClearGroup, language),
      item(kLast, language),
      item(kPauseRecording, language, &s.video.pauseRecordShortcut, shown),
      item(kStopRecording, language, &s.video.stopRecordShortcut, shown),
      separator(),
      item(kSettings, language),
      pause,
      separator(),
      item(kQuit, language),
  };
}

std::string_view tray_tooltip(Language language) { return kTooltip.in(language); }

// Zero is reported as a number here, while ocr_group_cleared_message has a separate text for it. A
// count of 3 reads "Capture collage cleared: 3 items" in English.
std::string screenshot_group_cleared_message(Language language, std::size_t count) {
  return format_localized(kCollageCleared, language, std::to_string(count));
}

// The error's own message wins, shown as it is and not translated. Without one the code is looked
// up in kRefusals, and an unknown code is quoted inside the general text.
std::string refusal_notice(const Error& error, Language language) {
  if (!error.message.empty()) return error.message;
  for (const CodeText& known : kRefusals)
    if (error.code.starts_with(known.code_prefix)) return std::string(known.text.in(language));
  // An empty code becomes a question mark, so the parentheses in the notice are not left blank.
  return format_localized(kRefused, language, error.code.empty() ? std::string_view("?") : std::string_view(error.code));
}

// Accepts either a finished sentence or a bare error code and translates only the code.
// "CAPTURE_WORK_ALREADY_ACTIVE" becomes the localized text, while "Disk full" has lower-case
// letters and a space and comes back unchanged.
std::string failure_notice(std::string_view text, Language language) {
  // all_of is true for an empty range, so without the emptiness test an empty text would count as
  // a code and produce the general refusal. The explicit ranges also keep the bytes of non-ASCII
  // letters out.
  const bool bare_code = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!bare_code) return std::string(text);
  // The message must be empty here, or refusal_notice would return it before looking at the code.
  return refusal_notice(make_error(std::string(text), ""), language);
}

std::string ocr_group_cleared_message(Language language, std::size_t count) {
  if (count == 0) return std::string(kGroupEmpty.in(language));
  return format_localized(kGroupCleared, language, std::to_string(count));
}

// For spawn_capture the first flag is true for the screenshot entries and false for the
// recognition ones; the second is true when the result joins a group.
void handle_tray_menu_event(TrayActions& a, Language language, std::string_view id) {
  if (id == "screenshot") return a.spawn_capture(true, false);
  if (id == "screenshot_group") return a.spawn_capture(true, true);
  if (id == "recognize") return a.spawn_capture(false, false);
  if (id == "recognize_group") return a.spawn_capture(false, true);
  if (id == "clear_screenshot_group") {
    auto removed = a.clear_screenshot_group();
    // The test asks whether the clear gave a result, not whether the count is above zero, so a
    // result holding 0 still brings a notice.
    if (removed) a.notify(screenshot_group_cleared_message(language, *removed), true);
    return;
  }
  if (id == "clear_group") {
    auto removed = a.clear_ocr_text_group();
    if (removed) a.notify(ocr_group_cleared_message(language, *removed), false);
    return;
  }
  if (id == "last") return a.copy_last_result();
  if (id == "pause_recording") return a.toggle_recording_pause();
  if (id == "stop_recording") return a.stop_recording();
  if (id == "settings") return a.show_settings();
  if (id == "pause") {
    // A read and then a write of its negation, as the only other writer
    // (a settings save) only ever writes false.
    const bool paused = !a.shortcuts_paused();
    a.set_shortcuts_paused(paused);
    // The mark gets the same value as the state just set, so the two agree: from not paused, both
    // receive true.
    a.set_pause_mark(paused);
    return;
  }
  // An id that matches none of the comparisons falls through here and does nothing.
  if (id == "quit") return a.exit(0);
}

}  // namespace vexlo::app
