// The field groups a save checks, and the settings clipboard's rules.
#include <gtest/gtest.h>

#include <functional>

#include "vexlo/settings/settings_checks.h"

namespace vexlo::settings {
namespace {

// The failure text of a check, or nothing when it passed.
std::optional<std::string> failure_text(const Status& checked) {
  // A pass becomes nullopt, so one equality check covers both outcomes, and error() is read only
  // after a failure is certain.
  if (checked.ok()) return std::nullopt;
  return checked.error().message;
}

TEST(SettingsChecks, FieldGroupsInOrderWithLocalizedMessages) {
  using Edit = std::function<void(Settings&)>;
  // An empty message means the check is expected to pass. The language matters only for the
  // wording of a failure.
  struct Case {
    Edit edit;
    Language language;
    std::optional<std::string> message;
  };
  // Editor, overlay, video and teleprompter each report one message for the whole group, so an
  // overlay opacity of 4 gives the text about quick actions. Identifiers must match exactly: jpeg
  // passes but jpg does not, and sound-4 needs its -mp3 ending. Volume may be 0, but quality
  // starts at 1. Copying and saving may not both be off.
  const Case cases[] = {
      {[](Settings&) {}, Language::English, std::nullopt},
      {[](Settings& s) { s.interfaceLanguage = "de"; }, Language::English, "Choose an interface language"},
      {[](Settings& s) { s.interfaceTheme = "Dark"; }, Language::Ukrainian, "Виберіть тему інтерфейсу"},
      {[](Settings& s) { s.editor.textSize = 300; }, Language::Russian, "Проверьте стили редактора и выбранные инструменты"},
      {[](Settings& s) { s.quickOverlay.opacity = 4; }, Language::English, "Choose between one and six unique quick actions"},
      {[](Settings& s) { s.video.fps = 45; }, Language::Ukrainian, "Перевірте налаштування відеозапису"},
      {[](Settings& s) { s.teleprompter.manualStepLines = 0; }, Language::Ukrainian, "Перевірте налаштування телесуфлера"},
      {[](Settings& s) { s.screenshotFormat = "jpg"; }, Language::English, "Choose PNG, JPEG, or WebP"},
      {[](Settings& s) { s.screenshotFormat = "jpeg"; }, Language::English, std::nullopt},
      {[](Settings& s) { s.screenshotQuality = 0; }, Language::English, "Capture quality must be between 1 and 100"},
      {[](Settings& s) { s.screenshotQuality = 100; }, Language::English, std::nullopt},
      {[](Settings& s) { s.screenshotSound = "sound-4"; }, Language::English, "Choose an available screenshot sound"},
      {[](Settings& s) { s.screenshotSound = "sound-4-mp3"; }, Language::English, std::nullopt},
      {[](Settings& s) { s.screenshotSoundVolume = 101; }, Language::Russian, "Громкость звука снимка должна быть от 0 до 100"},
      {[](Settings& s) { s.screenshotSoundVolume = 0; }, Language::English, std::nullopt},
      {[](Settings& s) { s.screenshotCopy = s.screenshotSave = false; }, Language::English, "Enable copying or saving captures"},
      {[](Settings& s) { s.ocrAlphabet = "latin"; }, Language::English, "Choose automatic, Latin, or Cyrillic OCR alphabet"},
      // The first failing group wins.
      {[](Settings& s) { s.ocrAlphabet = "x"; s.interfaceTheme = "x"; }, Language::English, "Choose an interface theme"},
  };
  // Each case edits its own copy of the defaults, which the first case shows to be valid, so the
  // message can be traced to that edit.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Settings s = default_settings();
    cases[i].edit(s);
    EXPECT_EQ(failure_text(check_settings_fields(s, cases[i].language)), cases[i].message) << "case " << i;
  }
  EXPECT_EQ(settings_window_title(Language::Ukrainian), "Vexlo — Налаштування");
}

TEST(SettingsChecks, ClipboardPayloadRules) {
  // Builds the smallest valid payload and splices extra in before the last brace, so extra must
  // begin with a comma. The label goes in unescaped and the parse result is dereferenced
  // unchecked, so callers must pass text that keeps the JSON well formed.
  auto payload = [](const std::string& extra, const std::string& label = "Arrow") {
    return *json::parse_value(R"({"version":1,"source":{"surface":"editor","kind":"arrow","label":")" + label + "\"}" +
                              extra + "}");
  };
  EXPECT_EQ(failure_text(check_settings_clipboard_payload(payload(""))), std::nullopt);
  // Numbers nested inside shape are checked too. Both ends of the range, -1000000 and 1000000, are
  // allowed, and 1000001 is refused.
  EXPECT_EQ(failure_text(check_settings_clipboard_payload(payload(R"(,"shape":{"points":[[-1000000,1000000]]})"))), std::nullopt);
  EXPECT_EQ(failure_text(check_settings_clipboard_payload(payload(R"(,"shape":{"points":[[1000001]]})"))), kSettingsClipboardInvalid);
  // The label limit is inclusive: 512 characters pass, 513 fail.
  EXPECT_EQ(failure_text(check_settings_clipboard_payload(payload("", std::string(512, 'a')))), std::nullopt);
  EXPECT_EQ(failure_text(check_settings_clipboard_payload(payload("", std::string(513, 'a')))), kSettingsClipboardInvalid);
  // All of these parse as JSON, so the refusal comes from the payload check itself. The version
  // must be the integer 1, and 1.0 does not count. Surface and kind must be known names, and
  // source may not be missing.
  for (const char* bad : {"[]", "\"x\"", "null", R"({"version":2,"source":{"surface":"editor","kind":"arrow","label":""}})",
                          R"({"version":1.0,"source":{"surface":"editor","kind":"arrow","label":""}})",
                          R"({"version":1,"source":{"surface":"canvas","kind":"arrow","label":""}})",
                          R"({"version":1,"source":{"surface":"editor","kind":"star","label":""}})",
                          R"({"version":1})"})
    EXPECT_EQ(failure_text(check_settings_clipboard_payload(*json::parse_value(bad))), kSettingsClipboardInvalid) << bad;
  // Size is judged before shape.
  json::Value big = json::Value::array();
  // An array is also the wrong shape, and the empty one above gets the invalid message. Getting
  // the too-large message for this one shows which test ran first.
  big.push_back(std::string(300000, 'x'));
  EXPECT_EQ(failure_text(check_settings_clipboard_payload(big)), kSettingsClipboardTooLarge);
}

}  // namespace
}  // namespace vexlo::settings
