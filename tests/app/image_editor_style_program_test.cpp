// Copy style and Paste style in the image editor of the real program under a
// window manager, with the mouse where a person sees the controls: a
// screenshot opened from the gallery, two rectangles drawn, the second's
// line made thicker, its style copied through the program's settings
// clipboard and pasted onto the first, whose line then shows as thick on
// the screen. openbox centres the settings window on the 1920x1080 screen,
// and the test maximises it, so the controls stand at the same places on
// every run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "../collage/group_picture_expectations.h"
#include "program_agent.h"
#include "settings_gallery.h"
#include "settings_window.h"

namespace vexlo::test {
namespace {

namespace expect = collage::expect;
using nlohmann::json;

// On the window as openbox centres it: the only tile's Edit button.
constexpr int kTileEdit[] = {848, 559};
// On the maximised window: the Rectangle tool, the two rectangles' corners,
// and in the side panel the line width field, Copy style, the lower layer's
// row and Paste style.
constexpr int kRectangleTool[] = {327, 226};
constexpr int kFirst[] = {400, 200, 480, 280}, kSecond[] = {520, 320, 600, 400};
constexpr int kLineWidth[] = {1813, 400}, kCopyStyle[] = {1752, 468}, kLowerLayer[] = {1680, 251}, kPasteStyle[] = {1752, 504};

void draw_rectangle(const std::string& main, const int (&box)[4]) {
  gallery::click(main, kRectangleTool);
  std::this_thread::sleep_for(500ms);
  run("xdotool mousemove " + std::to_string(box[0]) + " " + std::to_string(box[1]) + " mousedown 1");
  for (int i = 1; i <= 5; ++i)
    run("xdotool mousemove " + std::to_string(box[0] + (box[2] - box[0]) * i / 5) + " " +
        std::to_string(box[1] + (box[3] - box[1]) * i / 5));
  run("xdotool mouseup 1");
  std::this_thread::sleep_for(700ms);
}

// The default line colour, #ff4f70, where a line lies over the red picture.
bool line_colour(expect::Rgb p) { return p.r > 240 && p.g > 60 && p.g < 100 && p.b > 95 && p.b < 130; }

using ImageEditorStyleProgram = SettingsDesktop;

TEST_F(ImageEditorStyleProgram, CopyStyleThenPasteStyleThickensTheOtherLayer) {

  fs::create_directories(gallery::shots_folder());
  {
    auto png = capture::encode_png(expect::halves(240).pixels.data(), 240, 240);
    ASSERT_TRUE(png.ok());
    std::ofstream(gallery::shots_folder() / "Picture.png", std::ios::binary) << png.value();
  }
  json settings = json::parse(devtool("get_settings", "{}"));
  settings["interfaceLanguage"] = "en";
  settings["screenshotDirectory"] = gallery::shots_folder().string();
  ASSERT_FALSE(devtool("save_settings", json{{"settings", settings}}.dump()).empty());

  Program program(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  ASSERT_TRUE(program.ok());
  const std::string main = open_settings_window();
  ASSERT_FALSE(main.empty()) << "the settings window never opened";

  ASSERT_TRUE(wait_for([&] {
    gallery::click(main, gallery::kGallery);
    return wait_for([&] { return expect::red(gallery::screen_pixel(gallery::kFirstTileRed[0], gallery::kFirstTileRed[1])); }, 3s);
  }, 60s)) << "the gallery never showed the screenshot";
  gallery::click(main, kTileEdit);
  std::this_thread::sleep_for(1500ms);
  gallery::click(main, gallery::kMaximise);
  ASSERT_TRUE(wait_for([&] { return run("xdotool getwindowgeometry " + main).find("Geometry: 1920x") != std::string::npos; }, 15s))
      << "the window was not maximised";
  std::this_thread::sleep_for(1500ms);
  settings_screenshot("style-opened.png");

  draw_rectangle(main, kFirst);
  draw_rectangle(main, kSecond);
  // Five pixels inside the first rectangle's left edge: the red picture
  // while its line is the default 4 wide.
  const int probe_x = kFirst[0] + 5, probe_y = (kFirst[1] + kFirst[3]) / 2;
  settings_screenshot("style-drawn.png");
  ASSERT_TRUE(expect::red(gallery::screen_pixel(probe_x, probe_y))) << "the first rectangle's line is not thin";

  // The second (chosen) rectangle's line 12 wide, its style copied.
  gallery::click(main, kLineWidth);
  run("xdotool key ctrl+a && xdotool type 12 && xdotool key Tab");
  std::this_thread::sleep_for(700ms);
  gallery::click(main, kCopyStyle);
  std::this_thread::sleep_for(1s);
  // The first rectangle chosen from the layer list, and the style pasted.
  gallery::click(main, kLowerLayer);
  std::this_thread::sleep_for(800ms);
  gallery::click(main, kPasteStyle);
  const bool thick = wait_for([&] { return line_colour(gallery::screen_pixel(probe_x, probe_y)); }, 10s);
  settings_screenshot("style-pasted.png");
  EXPECT_TRUE(thick) << "Paste style left the first rectangle's line thin";
}

}  // namespace
}  // namespace vexlo::test
