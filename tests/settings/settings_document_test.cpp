// Reading and writing the whole settings document.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "vexlo/settings/settings_document.h"

namespace vexlo::settings {
namespace {

// The five fields that have no fallback when missing, without the braces so that further fields
// can be added. The text is 93 characters long, so with braces it ends at column 95 and an added
// field starts at column 96.
const char* kRequired = R"("shortcut":"A","preserveLineBreaks":true,"notifications":true,"sound":false,"autostart":false)";

std::string with_required(const std::string& extra) {
  return "{" + std::string(kRequired) + (extra.empty() ? "" : "," + extra) + "}";
}

// Result of the reader that works on raw text, as used for the settings file; its messages end
// with a line and column.
std::string text_result(const std::string& text) {
  auto r = read_settings_json(text);
  return r.ok() ? "OK" : r.error().message;
}

// Result of the reader that works on an already parsed value, which has no positions left to
// report. The "PARSE" mark tells a failure of the JSON parser from one of the settings reader.
std::string value_result(const std::string& text) {
  auto v = json::parse_value(text);
  if (!v.ok()) return "PARSE " + v.error().message;
  auto r = deserialize_settings_value(*v);
  return r.ok() ? "OK" : r.error().message;
}

// Builds the settings as a JSON array, where the position stands for the field. count may go up to
// 28: the first 27 entries belong to fields and the last one, 0, is one element too many.
std::string array_of(int count) {
  // Positions 2, 15, 17, 18, 21 are the required ones; give every element a
  // value of its field's type.
  const char* elements[] = {R"("system")", R"("system")", R"("A")", R"("B")", R"("C")", R"("D")", R"("")",
                            R"("png")", "92", "true", "true", "true", "true", "true", R"("auto")", "true", "true",
                            "true", "false", R"("sound-2")", "15", "false", "{}", "{}", "{}", "{}", "false", "0"};
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += std::string(i ? "," : "") + elements[i];
  return out + "]";
}

TEST(SettingsDocument, ReaderTexts) {
  struct Case {
    std::string text;
    std::string from_text;   // settings file reader
    std::string from_value;  // save_settings argument reader
  };
  // A column points at the last character of the offending value, or at the closing brace when a
  // field is missing. For "screenshotQuality":256 the key takes columns 96 to 114, the colon 115
  // and the number 116 to 118. A repeated key fails only in the text reader, because parsing to a
  // value first leaves a single key. Of the arrays, 21 elements stop just before the last required
  // field at position 21, 22 include it, and the remaining fields may be absent.
  const Case cases[] = {
      {"{}", "missing field `shortcut` at line 1 column 2", "missing field `shortcut`"},
      {with_required(""), "OK", "OK"},
      {R"({"shortcut":"A","preserveLineBreaks":true,"sound":false})", "missing field `notifications` at line 1 column 56",
       "missing field `notifications`"},
      {with_required(R"("sound":false)"), "duplicate field `sound` at line 1 column 108", "OK"},
      {with_required(R"("x":1,"x":{"deep":[null]})"), "OK", "OK"},
      {with_required(R"("screenshotQuality":256)"), "invalid value: integer `256`, expected u8 at line 1 column 118",
       "invalid value: integer `256`, expected u8"},
      {with_required(R"("screenshotQuality":-1)"), "invalid value: integer `-1`, expected u8 at line 1 column 117",
       "invalid value: integer `-1`, expected u8"},
      {with_required(R"("screenshotQuality":92.0)"),
       "invalid type: floating point `92.0`, expected u8 at line 1 column 119",
       "invalid type: floating point `92.0`, expected u8"},
      {with_required(R"("screenshotQuality":0)"), "OK", "OK"},
      {with_required(R"("screenshotDirectory":null)"), "invalid type: null, expected a string at line 1 column 121",
       "invalid type: null, expected a string"},
      {with_required(R"("quickOverlay":null)"),
       "invalid type: null, expected struct QuickOverlaySettings at line 1 column 114",
       "invalid type: null, expected struct QuickOverlaySettings"},
      {with_required(R"("video":null)"), "invalid type: null, expected struct VideoSettings at line 1 column 107",
       "invalid type: null, expected struct VideoSettings"},
      {with_required(R"("interfaceLanguage":"de","screenshotFormat":"gif")"), "OK", "OK"},
      {R"("x")", "invalid type: string \"x\", expected struct Settings at line 1 column 3",
       "invalid type: string \"x\", expected struct Settings"},
      {"\xEF\xBB\xBF" + with_required(""), "expected value at line 1 column 1", "PARSE expected value at line 1 column 1"},
      {with_required("") + "\n  ", "OK", "OK"},
      {with_required("") + "{}", "trailing characters at line 1 column 96",
       "PARSE trailing characters at line 1 column 96"},
      {"  ", "EOF while parsing a value at line 1 column 2", "PARSE EOF while parsing a value at line 1 column 2"},
      {array_of(21), "invalid length 21, expected struct Settings with 27 elements at line 1 column 113",
       "invalid length 21, expected struct Settings with 27 elements"},
      {array_of(22), "OK", "OK"},
      {array_of(27), "OK", "OK"},
      {array_of(28), "invalid length 28, expected fewer elements in array at line 1 column 139",
       "invalid length 28, expected fewer elements in array"},
      {R"(["system","system",false])", "invalid type: boolean `false`, expected a string at line 1 column 24",
       "invalid type: boolean `false`, expected a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_result(c.text), c.from_text) << c.text;
    EXPECT_EQ(value_result(c.text), c.from_value) << c.text;
  }
}

TEST(SettingsDocument, MissingKeysAndSections) {
  auto doc = read_settings_json(with_required(""));
  ASSERT_TRUE(doc.ok());
  // Only the shortcut has to be changed, because the other four required values in kRequired equal
  // the defaults.
  Settings expected = default_settings();
  expected.shortcut = "A";
  EXPECT_EQ(*doc, expected);

  // An empty editor object is "old styles"; a missing one is the default.
  auto old_editor = read_settings_json(with_required(R"("editor":{},"quickOverlay":[],"teleprompter":{"loop":true})"));
  ASSERT_TRUE(old_editor.ok());
  EXPECT_EQ(old_editor->editor.presetVersion, 0);
  EXPECT_TRUE(old_editor->editor.textOutlineEnabled);
  EXPECT_EQ(old_editor->editor.visibleTools.size(), 18u);
  // An empty section, here even written as an array, reads as version 0, while the missing section
  // checked at the end of this test gets version 3. Start-up repairs depend on that difference.
  EXPECT_EQ(old_editor->quickOverlay.positionVersion, 0);
  EXPECT_EQ(old_editor->quickOverlay.actions, default_quick_overlay_actions());
  // A section with one key keeps the default for its other keys.
  TeleprompterSettings looped = default_teleprompter_settings();
  looped.loop = true;
  EXPECT_EQ(old_editor->teleprompter, looped);
  EXPECT_EQ(doc->quickOverlay.positionVersion, 3);
}

TEST(SettingsDocument, WritersKeepOrderAndRoundTrip) {
  Settings s = default_settings();
  std::string pretty = write_settings_json(s);
  EXPECT_EQ(pretty.rfind("{\n  \"interfaceLanguage\": \"system\",\n", 0), 0u);
  EXPECT_EQ(pretty.back(), '}');
  // The pretty form ends with a newline and the brace, with nothing after it.
  EXPECT_EQ(pretty[pretty.size() - 2], '\n');
  std::string compact = write_settings_reply_json(s);
  EXPECT_EQ(compact.rfind(R"({"interfaceLanguage":"system","interfaceTheme":"system","shortcut":"CommandOrControl+Shift+X",)", 0),
            0u);

  // These values are easy to lose on the way: characters that need escaping, letters outside
  // ASCII, a negative position, a font from the library and an optional that is unset.
  s.screenshotDirectory = "tab\there \"quoted\" Папка";
  s.quickOverlay.positionX = -1200;
  s.teleprompter.style.fontRef = {TeleprompterFontRef::Kind::Library, "font:" + std::string(64, 'a')};
  // The unset shortcut has to be written out as unset. If the key were left out, reading would
  // bring back its default and the comparison would fail.
  s.teleprompter.keyboardShortcuts.undoJump.reset();
  for (const std::string& text : {write_settings_json(s), write_settings_reply_json(s)}) {
    auto back = read_settings_json(text);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, s);
  }
  // In this raw string the backslashes are literal: the tab and quotes are escaped in the file,
  // the Cyrillic letters are stored as they are.
  EXPECT_NE(write_settings_json(s).find(R"("tab\there \"quoted\" Папка")"), std::string::npos);
}

// Compared byte for byte, so a changed default, key order or indent needs the golden file changed
// with it.
TEST(SettingsDocument, DefaultDocumentMatchesGoldenFile) {
  std::ifstream in(std::string(VEXLO_SOURCE_DIR_FOR_TESTS) + "/tests/settings/golden/default-settings.json");
  ASSERT_TRUE(in.good());
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(write_settings_json(default_settings()), golden.str());
}

}  // namespace
}  // namespace vexlo::settings
