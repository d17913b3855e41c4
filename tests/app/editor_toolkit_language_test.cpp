// The toolkit's own file chooser speaks the editor's language, not the
// system's: the media chooser opened with the editor's «Импорт…» from a
// Russian editor on a "C" system shows its places, buttons and the
// program's own filter name in Russian, and an English editor on a Russian
// system shows them in English. The
// chooser's words are read by the reference OCR engine with its Russian
// and English models; its pictures are kept for a person to look at.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "editor_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// The media panel's Import button on the 1440×900 window, in either
// language.
constexpr int kImportX = 189, kImportY = 67;

struct ChooserCase {
  const char* setting;         // the interface language chosen in the settings
  const char* system_locale;   // LANG and LC_ALL of the session the program starts in
  std::vector<std::string> says;    // words of the toolkit's catalog the chooser shows
  std::vector<std::string> never;   // words of the other language
  const char* models;               // the engine's models it is read with
};

class EditorToolkitLanguage : public EditorWindowTest, public ::testing::WithParamInterface<ChooserCase> {
 protected:
  EditorToolkitLanguage() : EditorWindowTest("editor-toolkit-language") {}

  // The chooser's words as the engine reads them with `models` (enlarged
  // three times), its picture kept as `name`. With both models the engine
  // may read Latin words in Cyrillic letters that look alike.
  std::string chooser_text(::Window dialog, const std::string& name, const std::string& models) {
    const fs::path folder = build_dir() / "test-shots" / "editor-toolkit-language";
    fs::create_directories(folder);
    const fs::path picture = folder / (name + ".png");
    run("import -window " + std::to_string(dialog) + " '" + picture.string() + "'");
    const fs::path large = tmp() / (name + "-large.png");
    run("convert '" + picture.string() + "' -resize 300% '" + large.string() + "'");
    return run("tesseract '" + large.string() + "' - -l " + models + " --psm 3 2>/dev/null");
  }
};

TEST_P(EditorToolkitLanguage, TheFileChooserSpeaksTheInterfacesLanguage) {
  const ChooserCase& c = GetParam();
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ASSERT_TRUE(save_interface_language(c.setting));
  const fs::path p = tmp() / (std::string(c.setting) + ".vexlo");
  ASSERT_TRUE(create_empty_project(p));

  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  setenv("LANG", c.system_locale, 1);
  setenv("LC_ALL", c.system_locale, 1);
  Program program(tmp() / "program.log");
  unsetenv("VEXLO_NLE_PROJECT");
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LC_ALL");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  std::this_thread::sleep_for(5s);
  const std::string shots_name = std::string(c.setting) + "-";
  keep_png(shots_name + "1-editor");

  ::Window dialog = 0;
  for (int attempt = 0; attempt < 3 && dialog == 0; ++attempt) {
    click(kImportX, kImportY);
    wait_for([&] { return (dialog = chooser()) != 0; }, 15s);
  }
  ASSERT_NE(dialog, 0u) << "the media chooser never opened";
  std::this_thread::sleep_for(2s);
  // Read in the expected language alone, and in both for the other's words.
  const std::string text = chooser_text(dialog, shots_name + "2-chooser", c.models);
  const std::string both = chooser_text(dialog, shots_name + "3-chooser", "rus+eng");
  for (const std::string& word : c.says) EXPECT_NE(text.find(word), std::string::npos) << word << " is not shown:\n" << text;
  for (const std::string& word : c.never) EXPECT_EQ(both.find(word), std::string::npos) << word << " is shown:\n" << both;
  xdo("windowfocus " + std::to_string(dialog));
  key("Escape");
  EXPECT_TRUE(wait_for([&] { return chooser() == 0; }, 10s)) << "the chooser did not close";
}

// GTK's own catalog: "_Cancel" is «О_тменить» (or «_Отмена»), "Recent"
// «Недавние», "Desktop" «Рабочий стол», "Other Locations" «Другие места»
// ("_Open" «_Открыть» is greyed until a file is chosen, too faint to read);
// the program's own filter, "Media", is «Медиа».
INSTANTIATE_TEST_SUITE_P(
    Languages, EditorToolkitLanguage,
    ::testing::Values(ChooserCase{"ru", "C.UTF-8", {"Отмен", "Недавние", "Рабочий стол", "Другие места", "Медиа"},
                                  {"Cancel", "Open", "Recent", "Other Locations", "Media"}, "rus+eng"},
                      ChooserCase{"en", "ru_RU.UTF-8", {"Cancel", "Recent", "Desktop", "Other Locations", "Media"},
                                  {"Отмен", "Открыть", "Недавние", "Рабочий", "Другие", "Медиа"}, "eng"}),
    [](const ::testing::TestParamInfo<ChooserCase>& info) { return std::string(info.param.setting) == "ru" ? "Russian" : "English"; });

}  // namespace
}  // namespace vexlo::test
