// The settings window of the real program under a window manager keeps its
// page within its content: the Video panel scrolled to its end with the
// wheel still shows its last cards, and Ctrl+8 then shows the Editor and
// prompter panel from its top, heading included, instead of the old scroll
// offset's blank. openbox centres the window on the 1920x1080 screen, so
// its controls stand at the same places on every run.
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "settings_sidebar.h"
#include "settings_window.h"
#include "screen_text.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace vexlo::test {
namespace {

// The sidebar's Video, a place in the content column for the wheel, and the
// column's top (where a panel's heading stands) and lower half.
constexpr int kVideo[] = {440, 430}, kContent[] = {1076, 700};
constexpr int kHeading[] = {729, 235, 300, 45}, kLowerHalf[] = {729, 600, 700, 300};

// How many pixels of the screen's box {x, y, width, height} are dark, as
// letters are, and how many light, as a card is.
struct Tones {
  int dark = 0, light = 0;
};
Tones tones(const int (&box)[4]) {
  const std::string out = run("import -window root -crop " + std::to_string(box[2]) + "x" + std::to_string(box[3]) + "+" +
                              std::to_string(box[0]) + "+" + std::to_string(box[1]) +
                              " -colorspace gray -depth 8 gray:- 2>/dev/null | od -An -v -tu1");
  Tones t;
  std::istringstream in(out);
  for (int v; in >> v;) {
    t.dark += v < 80;
    t.light += v > 250;
  }
  return t;
}

// The program started and its settings window open, its page built (a
// moment after the window shows) and the window activated; `main` is the
// window's id. Called in ASSERT_NO_FATAL_FAILURE.
void open_settings(Display* d, std::optional<Program>& program, std::string& main) {
  program.emplace(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  ASSERT_TRUE(program->ok());
  main = open_settings_window();
  ASSERT_FALSE(main.empty()) << "the settings window never opened";
  const ::Window w = std::strtoul(main.c_str(), nullptr, 10);
  wait_for([&] { return sidebar_drawn(d, w); }, 60s);
  run("xdotool windowactivate --sync " + main + " 2>/dev/null");
}

using SettingsScrollProgram = SettingsDesktop;

TEST_F(SettingsScrollProgram, APanelChangeAfterScrollingShowsTheNewPanelFromItsTop) {

  Display* d = display_;
  std::optional<Program> program;
  std::string main;
  ASSERT_NO_FATAL_FAILURE(open_settings(d, program, main));
  const ::Window w = std::strtoul(main.c_str(), nullptr, 10);

  // The Video panel, scrolled far past its length with the wheel.
  wait_for([&] {
    run("xdotool mousemove " + std::to_string(kVideo[0]) + " " + std::to_string(kVideo[1]) + " click 1");
    return wait_for([&] { return sidebar_row_chosen(d, w, 4); }, 2s);
  }, 60s);
  run("xdotool mousemove " + std::to_string(kContent[0]) + " " + std::to_string(kContent[1]) +
      " click --repeat 80 --delay 20 5");
  std::this_thread::sleep_for(1s);
  settings_screenshot("scroll-video-end.png");
  EXPECT_GT(tones(kLowerHalf).light, 20000) << "the scrolled page shows no cards in its lower half";

  // Ctrl+8: the Editor and prompter panel, its heading at the top.
  run("xdotool key --clearmodifiers ctrl+8");
  std::this_thread::sleep_for(1500ms);
  settings_screenshot("scroll-after-ctrl-8.png");
  // The heading's large letters; a row of small text there has a few dozen.
  EXPECT_GT(tones(kHeading).dark, 1000) << "no heading at the top of the panel";
  EXPECT_GT(tones(kLowerHalf).light, 20000) << "the new panel shows no cards";
}

// Two choices this build offers but cannot carry out, Cyrillic text
// recognition and a teleprompter that follows the voice: each is greyed with
// the reason beside it and takes no click, while a settings file that holds
// one keeps it.
TEST_F(SettingsScrollProgram, ChoicesThatCannotWorkHereAreGreyedWithTheirReason) {
  const fs::path settings = fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "settings.json";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << R"({"shortcut":"CommandOrControl+Shift+X","preserveLineBreaks":true,"notifications":true,)"
                          << R"("sound":false,"autostart":false,"ocrAlphabet":"cyrillic"})";
  auto alphabet = [&] {
    std::ifstream in(settings);
    auto j = nlohmann::json::parse(in, nullptr, false);
    return j.is_object() && j.contains("ocrAlphabet") ? j["ocrAlphabet"].get<std::string>() : std::string();
  };
  Display* d = display_;
  std::optional<Program> program;
  std::string main;
  ASSERT_NO_FATAL_FAILURE(open_settings(d, program, main));
  const ::Window w = std::strtoul(main.c_str(), nullptr, 10);
  const fs::path picture = fs::path(std::getenv("VEXLO_TEST_TMP")) / "unavailable.png";

  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  // The sidebar's fourth row, the Screenshots panel: its recognition
  // section at the bottom.
  std::optional<LabelPoint> reason;
  ASSERT_TRUE(screen_text().until([&] {
    run("xdotool mousemove " + std::to_string(x + 100) + " " + std::to_string(y + 84 + 36 * 3) + " click 1");
    std::this_thread::sleep_for(500ms);
    run("xdotool mousemove " + std::to_string(kContent[0]) + " " + std::to_string(kContent[1]) +
        " click --repeat 30 --delay 20 5");
    // Read once the scroll has ended: each try opens the panel and scrolls
    // it again, and on a loaded machine the page may still be moving when
    // the tool's last wheel click has gone.
    screen_text().still({w}, 10s);
    return (reason = label_point(w, "Cyrillic is unavailable", picture)).has_value();
  }, 60s)) << screen_text().read({w}, picture, true);
  settings_screenshot("unavailable-cyrillic.png");
  EXPECT_EQ(alphabet(), "cyrillic") << "the file's choice was not kept";

  // A click on Auto is taken; one on Cyrillic then is not.
  const auto automatic = label_point(w, "Auto", picture, true);
  const auto cyrillic = label_point(w, "Cyrillic", picture, true);
  ASSERT_TRUE(automatic && cyrillic) << screen_text().read({w}, picture, true);
  auto click = [&](const LabelPoint& p) {
    run("xdotool mousemove " + std::to_string(x + p.x) + " " + std::to_string(y + p.y) + " click 1");
  };
  click(*automatic);
  EXPECT_TRUE(wait_for([&] { return alphabet() == "auto"; }, 20s)) << alphabet();
  click(*cyrillic);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(alphabet(), "auto") << "the unavailable choice took the click";

  // Ctrl+8, the teleprompter's modes, reached by the keyboard.
  ASSERT_TRUE(screen_text().until([&] {
    run("xdotool key --clearmodifiers ctrl+8");
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 36; ++i) run("xdotool key --clearmodifiers Tab");
    screen_text().still({w}, 10s);
    return label_point(w, "is unavailable: speech recognition", picture).has_value();
  }, 90s)) << screen_text().read({w}, picture, true);
  settings_screenshot("unavailable-voice.png");
}

}  // namespace
}  // namespace vexlo::test
