// A motion template placed in the Russian (and the Ukrainian) editor, as a
// person does it: the title card chosen in the Tracks tab's list and placed
// at the playhead, the playhead taken two seconds in. The preview draws the
// card's own title in the interface's language, in the card's font, the
// inspector shows that title, the saved clip keeps the language and the
// export's frame draws it too. The words are read by the OCR engine that
// knows Cyrillic letters (tesseract's Russian model); Ukrainian, which it
// does not know, is read through the letters both languages share.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <string>
#include <thread>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "program_agent.h"
#include "editor_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// In the 1440×900 Russian or Ukrainian window: the side panel's Tracks tab,
// its template list and "Place at the playhead", the Inspector tab, the
// timeline's ruler two seconds in, the first lane and the preview's picture.
constexpr int kTracksX = 1344, kTracksY = 66, kListX = 1254, kListY = 346, kPlaceX = 1384, kPlaceY = 347;
constexpr int kInspectorX = 1203, kInspectorY = 66, kRulerY = 614, kLaneY = 652;
constexpr int kPreviewX = 305, kPreviewY = 57, kPreviewW = 790, kPreviewH = 444;

struct Language {
  const char* code;
  // The card's title as the Russian model reads it.
  const char* title;
};

class TemplateLanguage : public EditorWindowTest, public ::testing::WithParamInterface<Language> {
 protected:
  TemplateLanguage() : EditorWindowTest(std::string("editor-template-") + GetParam().code) {}

  // The words the Russian OCR model reads in a picture file, lines joined by spaces.
  static std::string russian_text(const fs::path& picture) {
    std::string text = run("tesseract '" + picture.string() + "' - -l rus 2>/dev/null");
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  }
  // A rectangle of the window as shown now, kept among the test shots and read.
  std::string region_in_russian(int x, int y, int w, int h, const std::string& name) {
    const fs::path picture = build_dir() / "test-shots" / (std::string("editor-template-") + GetParam().code) / (name + ".png");
    const std::optional<Grab> grab = grab_window(d_, editor_, x, y, w, h);
    if (!grab) return "";
    write_image(*grab, picture);
    return russian_text(picture);
  }
};

json placed_motion(const json& doc) {
  for (const auto& [id, asset] : doc["assets"].items())
    if (asset.contains("motion") && asset["motion"].is_object()) return asset["motion"];
  return json();
}

TEST_P(TemplateLanguage, TheTitleCardDrawsItsTitleInTheInterfaceLanguage) {
  const Language language = GetParam();
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ASSERT_TRUE(save_interface_language(language.code));
  const fs::path p = tmp() / (std::string("Film-") + language.code + ".vexlo");
  ASSERT_TRUE(create_empty_project(p));
  std::optional<Program> program;
  ASSERT_NO_FATAL_FAILURE(start_editor_on(p, program, tmp() / "program.log"));
  std::this_thread::sleep_for(5s);

  // The last template of the list, the title card, placed at the start.
  click(kTracksX, kTracksY);
  std::this_thread::sleep_for(2s);
  click(kListX, kListY);
  std::this_thread::sleep_for(1s);
  key("Escape End");
  std::this_thread::sleep_for(1s);
  keep_png("1-tracks");
  click(kPlaceX, kPlaceY);
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 180s)) << "the template was not placed"
                                                                     << (keep_png("not-placed"), "");
  // Two seconds in, the card's title stands whole.
  click(161, kRulerY);
  std::string preview;
  ASSERT_TRUE(wait_for([&] {
    std::this_thread::sleep_for(1s);
    preview = region_in_russian(kPreviewX, kPreviewY, kPreviewW, kPreviewH, "2-preview");
    return preview.find(language.title) != std::string::npos;
  }, 60s)) << preview << (keep_png("2-window"), "");
  keep_png("2-window");

  // The card's clip chosen: the inspector's Title field holds the same words.
  click(kInspectorX, kInspectorY);
  click(60, kLaneY);
  std::string fields;
  ASSERT_TRUE(wait_for([&] {
    std::this_thread::sleep_for(1s);
    xdo("mousemove --window " + std::to_string(editor_) + " 1290 300 click --repeat 12 --delay 50 5");
    std::this_thread::sleep_for(500ms);
    fields = region_in_russian(1156, 44, 284, 514, "3-inspector");
    return fields.find(language.title) != std::string::npos;
  }, 60s)) << fields;

  json doc;
  ASSERT_TRUE(wait_for([&] {
    key("ctrl+s");
    std::this_thread::sleep_for(1s);
    std::ifstream in(p / "project.json");
    doc = json::parse(in, nullptr, false);
    return doc.is_object() && doc["revision"] == 1;
  }, 60s)) << "Ctrl+S did not save";
  EXPECT_EQ(placed_motion(doc)["params"], json({{"locale", language.code}})) << placed_motion(doc).dump();

  const fs::path out = tmp() / (std::string("card-") + language.code + ".mp4");
  const std::string exported = export_compatible_1080p(doc, out);
  ASSERT_TRUE(fs::exists(out)) << exported;
  const fs::path frame = build_dir() / "test-shots" / (std::string("editor-template-") + language.code) / "4-export-2s.png";
  run("ffmpeg -v error -y -ss 2 -i '" + out.string() + "' -frames:v 1 '" + frame.string() + "'");
  const std::string text = russian_text(frame);
  EXPECT_NE(text.find(language.title), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Interface, TemplateLanguage,
                         ::testing::Values(Language{"ru", "Глава первая"}, Language{"uk", "перший"}),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
}  // namespace vexlo::test
