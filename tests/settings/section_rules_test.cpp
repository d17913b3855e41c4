// Section readers' own defaults and the checks a save applies.
#include <gtest/gtest.h>

#include <functional>

#include "vexlo/settings/settings_document.h"

namespace vexlo::settings {
namespace {

// T appears only in the return type, so callers must spell it out, as in
// read<EditorSettings>(...). The Result is handed back unopened, which lets a test look at either
// the value or the exact error text.
template <class T>
Result<T> read(const std::string& text) {
  return json::read_text<T>(text);
}

TEST(EditorSection, AbsentKeysUpgradeAndValidity) {
  // Reading checks types, not ranges: 300 is stored as given and it takes
  // validate_annotation_settings to refuse it. The absent presetVersion reads as 0, one of the
  // versions that upgrade_editor_preset still changes below.
  auto only_size = read<EditorSettings>(R"({"textSize":300})");
  ASSERT_TRUE(only_size.ok());
  EXPECT_EQ(only_size->textSize, 300);
  EXPECT_EQ(only_size->presetVersion, 0);
  EXPECT_FALSE(validate_annotation_settings(*only_size));
  // Column 46 is the closing quote of the second value, not the end of the repeated key at column
  // 36, so the position is taken after that value has been read. Equal values do not excuse the
  // repeat.
  EXPECT_EQ(read<EditorSettings>(R"({"arrowColor":"#000000","arrowColor":"#000000"})").error().message,
            "duplicate field `arrowColor` at line 1 column 46");
  // The column is counted from 1 and points at the last character of the offending token: null
  // fills columns 25 to 28.
  EXPECT_EQ(read<EditorSettings>(R"({"visibleTools":["move",null]})").error().message,
            "invalid type: null, expected a string at line 1 column 28");
  EXPECT_EQ(read<EditorSettings>(R"({"textOutlineEnabled":1})").error().message,
            "invalid type: integer `1`, expected a boolean at line 1 column 23");
  // An empty array is a legal section even with 56 spaces inside the brackets, so the array form
  // may leave its fields out just as the object form may.
  EXPECT_EQ(read<EditorSettings>("[" + std::string(28 * 2, ' ') + "]").ok(), true);

  // The first five fields are the state before the upgrade, the rest what must hold after it. The
  // fill colour has no expected value of its own because it serves only as input here.
  struct Upgrade {
    std::uint8_t version;
    bool outline;
    std::uint8_t width;
    std::string fill, text;
    bool changed;
    bool outline_after;
    std::uint8_t width_after;
    std::string text_after;
  };
  // A version 1 outline of width 2 is switched off and set to width 1, while width 3 at version 0
  // survives. Fill #AbCdEf and text #aBcDeF are the same colour once case is ignored, so the text
  // becomes #171923 to stay readable. Versions 2 and 9 are left alone, even with white text on
  // white.
  const Upgrade upgrades[] = {
      {1, true, 2, "#ffffff", "#000000", true, false, 1, "#000000"},
      {0, true, 3, "#ffffff", "#000000", true, true, 3, "#000000"},
      {0, true, 1, "#AbCdEf", "#aBcDeF", true, true, 1, "#171923"},
      {2, true, 2, "#ffffff", "#ffffff", false, true, 2, "#ffffff"},
      {9, true, 2, "#ffffff", "#ffffff", false, true, 2, "#ffffff"},
  };
  for (const Upgrade& u : upgrades) {
    EditorSettings s = default_editor_settings();
    s.presetVersion = u.version;
    s.textOutlineEnabled = u.outline;
    s.textOutlineWidth = u.width;
    s.speechFillColor = u.fill;
    s.speechTextColor = u.text;
    // This call changes s in place, so it has to come before the comparisons below, which look at
    // the upgraded fields.
    EXPECT_EQ(upgrade_editor_preset(s), u.changed);
    // A changed preset ends at version 2 whether it began at 0 or 1. An unchanged one keeps its
    // number, so 9 is not lowered to 2.
    EXPECT_EQ(s.presetVersion, u.changed ? 2 : u.version);
    EXPECT_EQ(s.textOutlineEnabled, u.outline_after);
    EXPECT_EQ(s.textOutlineWidth, u.width_after);
    EXPECT_EQ(s.speechTextColor, u.text_after);
  }

  using Edit = std::function<void(EditorSettings&)>;
  // The bool is the expected verdict after one edit to valid defaults. Outline width passes at
  // both 0 and 12 and fails at 13. Names are matched by exact case, yet hex digits may be upper
  // case provided the # is there. A tool list fails when empty or repeating, and capture alone is
  // enough. A custom font with an empty path still passes.
  const std::pair<Edit, bool> checks[] = {
      {[](EditorSettings&) {}, true},
      {[](EditorSettings& s) { s.strokeWidth = 0; }, false},
      {[](EditorSettings& s) { s.strokeWidth = 25; }, false},
      {[](EditorSettings& s) { s.textSize = 9; }, false},
      {[](EditorSettings& s) { s.textSize = 161; }, false},
      {[](EditorSettings& s) { s.spotlightBlur = 3; }, false},
      {[](EditorSettings& s) { s.stepSize = 121; }, false},
      {[](EditorSettings& s) { s.textOutlineWidth = 0; }, true},
      {[](EditorSettings& s) { s.textOutlineWidth = 12; }, true},
      {[](EditorSettings& s) { s.textOutlineWidth = 13; }, false},
      {[](EditorSettings& s) { s.textFont = "Sans"; }, false},
      {[](EditorSettings& s) { s.arrowStyle = "Classic"; }, false},
      {[](EditorSettings& s) { s.annotationColor = "ff4f70"; }, false},
      {[](EditorSettings& s) { s.annotationColor = "#FF4F70"; }, true},
      {[](EditorSettings& s) { s.visibleTools = {}; }, false},
      {[](EditorSettings& s) { s.visibleTools = {"capture", "move", "move"}; }, false},
      {[](EditorSettings& s) { s.visibleTools = {"move", "rect"}; }, false},
      {[](EditorSettings& s) { s.visibleTools = {"Capture"}; }, false},
      {[](EditorSettings& s) { s.visibleTools = {"capture"}; }, true},
      {[](EditorSettings& s) { s.textFont = "custom"; s.customFontPath.clear(); }, true},
  };
  // Fresh defaults in each round keep one edit from leaking into the next. The index is printed
  // because a lambda has no readable form in a failure report.
  for (std::size_t i = 0; i < std::size(checks); ++i) {
    EditorSettings s = default_editor_settings();
    checks[i].first(s);
    EXPECT_EQ(validate_annotation_settings(s), checks[i].second) << "case " << i;
  }
}

TEST(VideoSection, ReadingAndValidity) {
  // Keys are case-sensitive, so FPS is an unknown key that gets skipped and does not count as a
  // duplicate of fps. On its own it leaves the default of 60 in place, as the check on FPS alone
  // shows.
  auto v = read<VideoSettings>(R"({"FPS":30,"fps":30})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->fps, 30);
  EXPECT_EQ(read<VideoSettings>(R"({"FPS":30})")->fps, 60);
  // A float token is refused for an integer field even when its fraction is zero. 70000 is an
  // integer but exceeds the u16 maximum of 65535, so it gets the "invalid value" wording instead
  // of "invalid type".
  EXPECT_EQ(read<VideoSettings>(R"({"fps":60.0})").error().message,
            "invalid type: floating point `60.0`, expected u16 at line 1 column 11");
  EXPECT_EQ(read<VideoSettings>(R"({"fps":70000})").error().message,
            "invalid value: integer `70000`, expected u16 at line 1 column 12");
  EXPECT_EQ(read<VideoSettings>(R"({"audioChannels":null})").error().message,
            "invalid type: null, expected u8 at line 1 column 21");
  // The pieces join into ["a","b","c"]. Array elements fill fields by position, and
  // pauseRecordShortcut is the third, so reordering the fields would change what such a document
  // means.
  EXPECT_EQ(read<VideoSettings>("[" + std::string("\"a\",").append(std::string()) + "\"b\",\"c\"]")->pauseRecordShortcut,
            "c");

  using Edit = std::function<void(VideoSettings&)>;
  // Shortcuts must differ from each other and hold more than spaces. They are compared untrimmed,
  // so a leading space is enough to make a copy of the quick shortcut count as different. A
  // countdown of 0 passes while 1 does not, so the accepted values are not one continuous range.
  const std::pair<Edit, bool> checks[] = {
      {[](VideoSettings&) {}, true},
      {[](VideoSettings& s) { s.presentationRecordShortcut = s.quickRecordShortcut; }, false},
      {[](VideoSettings& s) { s.stopRecordShortcut = "   "; }, false},
      {[](VideoSettings& s) { s.stopRecordShortcut = " " + s.quickRecordShortcut; }, true},
      {[](VideoSettings& s) { s.fps = 45; }, false},
      {[](VideoSettings& s) { s.encoder = "Nvidia"; }, false},
      {[](VideoSettings& s) { s.codec = "H264"; }, false},
      {[](VideoSettings& s) { s.countdownSeconds = 1; }, false},
      {[](VideoSettings& s) { s.countdownSeconds = 0; }, true},
      {[](VideoSettings& s) { s.audioBitrateKbps = 160; }, false},
      {[](VideoSettings& s) { s.audioSampleRate = 44100; }, true},
      {[](VideoSettings& s) { s.presentationMotionPreset = "smooth"; }, true},
      {[](VideoSettings& s) { s.container = "mkv"; }, false},
  };
  for (std::size_t i = 0; i < std::size(checks); ++i) {
    VideoSettings s = default_video_settings();
    checks[i].first(s);
    EXPECT_EQ(video_settings_are_valid(s), checks[i].second) << "case " << i;
  }
}

TEST(QuickOverlaySection, ReadingAndValidity) {
  // A short array sets its leading fields and leaves the rest at their defaults, here opacity 40.
  auto single = read<QuickOverlaySettings>("[true]");
  ASSERT_TRUE(single.ok());
  EXPECT_TRUE(single->enabled);
  EXPECT_EQ(single->opacity, 40);
  EXPECT_FALSE(read<QuickOverlaySettings>("[true,true,40,\"click\",[],null,null,3,0]").ok());
  // 2147483648 is one more than the largest i32, so it must be refused rather than wrap to a
  // negative position.
  EXPECT_EQ(read<QuickOverlaySettings>(R"({"positionX":2147483648})").error().message,
            "invalid value: integer `2147483648`, expected i32 at line 1 column 23");
  // Negative coordinates are kept. Null is accepted here because the position is optional, unlike
  // audioChannels above, where null is a type error.
  auto placed = read<QuickOverlaySettings>(R"({"positionX":-5,"positionY":null})");
  ASSERT_TRUE(placed.ok());
  EXPECT_EQ(placed->positionX, -5);
  EXPECT_FALSE(placed->positionY.has_value());

  using Edit = std::function<void(QuickOverlaySettings&)>;
  // Each edit starts from valid defaults. Action names are case-sensitive and may not repeat, and
  // the list may not be empty. Opacity 100 is allowed, 4 is too low.
  const std::pair<Edit, bool> checks[] = {
      {[](QuickOverlaySettings&) {}, true},
      {[](QuickOverlaySettings& s) { s.opacity = 4; }, false},
      {[](QuickOverlaySettings& s) { s.opacity = 100; }, true},
      {[](QuickOverlaySettings& s) { s.activation = "Hover"; }, false},
      {[](QuickOverlaySettings& s) { s.actions = {"copyLast", "copyLast"}; }, false},
      {[](QuickOverlaySettings& s) { s.actions = {}; }, false},
      {[](QuickOverlaySettings& s) { s.actions.push_back("stitch"); }, false},
      {[](QuickOverlaySettings& s) { s.actions = {"CopyLast"}; }, false},
      {[](QuickOverlaySettings& s) { s.actions = {"recordStop"}; }, false},
      {[](QuickOverlaySettings& s) { s.actions = {"clearScreenshotGroup"}; }, true},
  };
  for (std::size_t i = 0; i < std::size(checks); ++i) {
    QuickOverlaySettings s = default_quick_overlay_settings();
    checks[i].first(s);
    EXPECT_EQ(quick_overlay_settings_are_valid(s), checks[i].second) << "case " << i;
  }

  QuickOverlayPayload p{"uk", "system", "hover", 40, {"screenshot"}, "idle", json::Value::object()};
  // Comparing the whole string fixes the key order and the lack of spaces, and shows that an empty
  // layout is written as {} rather than dropped.
  EXPECT_EQ(write_quick_overlay_payload_json(p),
            R"({"interfaceLanguage":"uk","interfaceTheme":"system","activation":"hover","opacity":40,"actions":["screenshot"],"videoPhase":"idle","layout":{}})");
}

TEST(TeleprompterSection, ReadingDefaultsAndChecks) {
  // Defaults are filled in at each nested level. Giving reading just showProgress keeps its read
  // line on at 42 percent, and giving voice a language keeps its recovery at freeze.
  auto reading = read<TeleprompterSettings>(R"({"reading":{"showProgress":false},"voice":{"language":"uk"}})");
  ASSERT_TRUE(reading.ok());
  EXPECT_TRUE(reading->reading.readLineEnabled);
  EXPECT_EQ(reading->reading.readLinePositionPercent, 42);
  EXPECT_FALSE(reading->reading.showProgress);
  EXPECT_EQ(reading->voice.recovery, "freeze");
  auto pair = read<TeleprompterSettings>(R"([1,"auto"])");
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(pair->preferredMode, "auto");
  EXPECT_FALSE(read<TeleprompterSettings>("[1,\"a\",\"a\",1,1,false,1,1,{},{},{},{},{},{},0]").ok());
  // These fail while being read, before any validity check. 256 and 65536 are one past what 8 and
  // 16 unsigned bits hold, and -129 is one below the signed 8-bit minimum. Null is no substitute
  // for a nested section, and a font reference needs a known kind with its value under id.
  for (const char* bad : {R"({"manualStepLines":256})", R"({"autoWordsPerMinute":65536})",
                          R"({"startDelaySeconds":1.5})", R"({"loop":1})", R"({"voice":{"language":null}})",
                          R"({"reading":null})", R"({"preferredMode":"a","preferredMode":"a"})",
                          R"({"style":{"fontRef":{"kind":"builtin","fontId":"x"}}})",
                          R"({"style":{"fontRef":{"kind":"system","id":"x"}}})",
                          R"({"style":{"letterSpacingTenthsPx":-129}})"})
    EXPECT_FALSE(read<TeleprompterSettings>(bad).ok()) << bad;
  // The tag may follow the value, so the reader cannot depend on key order, and the extra key is
  // ignored.
  auto ref = read<TeleprompterFontRef>(R"({"id":"inter","kind":"builtin","extra":1})");
  ASSERT_TRUE(ref.ok());
  EXPECT_EQ(ref->id, "inter");
  auto arr = read<TeleprompterFontRef>(R"(["library","font:00"])");
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(arr->kind, TeleprompterFontRef::Kind::Library);
  // The array form: no tag is a missing `kind`; a tag without its one value,
  // or with two, is an invalid length.
  for (const auto& [bad, error] : std::vector<std::pair<std::string, std::string>>{
           {"[]", "missing field `kind`"},
           {R"(["builtin"])", "invalid length 1"},
           {R"(["builtin","inter","x"])", "invalid length 3"}}) {
    auto refused = read<TeleprompterFontRef>(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    // Only the start is compared, which leaves out whatever follows the reason. The reported
    // length includes the tag: builtin alone counts as 1.
    EXPECT_TRUE(refused.error().message.starts_with(error)) << bad << ": " << refused.error().message;
  }

  // Applies one edit to the default style and returns the verdict. The empty edit just below
  // proves the defaults pass, so a later refusal comes from the edit.
  auto style_ok = [](std::function<void(TeleprompterStyleSettings&)> edit) {
    TeleprompterStyleSettings s = default_teleprompter_style();
    edit(s);
    return validate_teleprompter_style(s);
  };
  EXPECT_TRUE(style_ok([](auto&) {}));
  EXPECT_FALSE(style_ok([](auto& s) { s.fontSizePx = 17; }));
  EXPECT_TRUE(style_ok([](auto& s) { s.fontSizePx = 96; }));
  // The unit is a tenth of a pixel, so the lowest accepted spacing is -20, or -2 px. A value of
  // -21 can still be read from JSON, and it is this check that stops it.
  EXPECT_FALSE(style_ok([](auto& s) { s.letterSpacingTenthsPx = -21; }));
  EXPECT_TRUE(style_ok([](auto& s) { s.letterSpacingTenthsPx = -20; }));
  EXPECT_FALSE(style_ok([](auto& s) { s.alignment = "Center"; }));
  EXPECT_FALSE(style_ok([](auto& s) { s.fontRef.id = ""; }));
  EXPECT_TRUE(style_ok([](auto& s) { s.fontRef.id = std::string(64, 'a'); }));
  EXPECT_FALSE(style_ok([](auto& s) { s.fontRef.id = std::string(65, 'a'); }));
  EXPECT_FALSE(style_ok([](auto& s) { s.fontRef.id = "my_font"; }));
  // A library id is "font:" plus 64 characters, 69 in all, so the 64-character limit tested above
  // does not apply to this kind. Upper case is refused in both the prefix and the part after it.
  EXPECT_TRUE(style_ok([](auto& s) { s.fontRef = {TeleprompterFontRef::Kind::Library, "font:" + std::string(64, 'f')}; }));
  EXPECT_FALSE(style_ok([](auto& s) { s.fontRef = {TeleprompterFontRef::Kind::Library, "font:" + std::string(63, 'f') + "F"}; }));
  EXPECT_FALSE(style_ok([](auto& s) { s.fontRef = {TeleprompterFontRef::Kind::Library, "Font:" + std::string(64, 'f')}; }));

  TeleprompterKeyboardShortcuts k = default_teleprompter_keyboard_shortcuts();
  EXPECT_TRUE(teleprompter_keyboard_shortcuts_are_valid(k));
  // Another default shortcut already uses this combination, so it clashes. As with the video
  // shortcuts, the comparison is untrimmed and a leading space avoids the clash. Each assignment
  // replaces the last, so a refused value does not affect later checks.
  k.undoJump = "Alt+ArrowUp";
  EXPECT_FALSE(teleprompter_keyboard_shortcuts_are_valid(k));
  k.undoJump = " Alt+ArrowUp";
  EXPECT_TRUE(teleprompter_keyboard_shortcuts_are_valid(k));
  // The length limit is inclusive: 128 characters pass and 129 fail.
  k.undoJump = std::string(128, 'x');
  EXPECT_TRUE(teleprompter_keyboard_shortcuts_are_valid(k));
  k.undoJump = std::string(129, 'x');
  EXPECT_FALSE(teleprompter_keyboard_shortcuts_are_valid(k));
  TeleprompterGlobalShortcuts g;
  // Unlike the keyboard set, global shortcuts may share a combination. One made up of spaces is
  // still refused.
  g.showHide = g.playPause = "Ctrl+1";
  EXPECT_TRUE(teleprompter_global_shortcuts_are_valid(g));
  g.speedIncrease = "  ";
  EXPECT_FALSE(teleprompter_global_shortcuts_are_valid(g));
  // Null switches a shortcut off, whereas a missing key keeps its default, so undoJump stays at
  // Alt+Backspace.
  auto off = read<TeleprompterKeyboardShortcuts>(R"({"playPause":null})");
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(off->playPause.has_value());
  EXPECT_EQ(off->undoJump, "Alt+Backspace");
}

}  // namespace
}  // namespace vexlo::settings
