// A motion template's picture chosen through the program's own picker, in
// the real program under a window manager, driven with xdotool as a person
// would: in a saved montage the "Logo reveal" template is placed from the
// track list, its clip selected, and the inspector's "Choose image…" answers
// the toolkit's chooser with a plain red PNG. The template is rendered again
// with it: the inspector and the journalled asset name the picture, and the
// new render's frame shows the red picture where the first showed none.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "program_agent.h"
#include "editor_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// Points of the 1440×900 editor window, as the page lays it out.
struct Point {
  int x, y;
};
constexpr Point kTracksTab{1325, 67}, kInspectorTab{1212, 67}, kTemplates{1254, 346}, kPlace{1384, 347};
constexpr Point kMotionClip{155, 653}, kChooseImage{1379, 146};

class EditorMotionImage : public EditorWindowTest {
 protected:
  EditorMotionImage() : EditorWindowTest("editor-motion-image") {}
  void click(Point p) { EditorWindowTest::click(p.x, p.y); }
};

// The motion assets the journal's lines hold, the latest last.
std::vector<json> journalled_motion_assets(const fs::path& package) {
  std::vector<json> found;
  std::function<void(const json&)> walk = [&](const json& j) {
    if (j.is_object() && j.contains("motion") && j.contains("location") && j["motion"].is_object()) found.push_back(j);
    if (j.is_structured())
      for (const auto& item : j) walk(item);
  };
  std::ifstream in(package / "recovery" / "journal.jsonl");
  for (std::string line; std::getline(in, line);) walk(json::parse(line, nullptr, false));
  return found;
}

// The pixels of a render's frame at `at` seconds that are plainly red.
long red_pixels(const fs::path& master, double at, int width, int height) {
  const fs::path raw = tmp() / "frame.rgb";
  run("ffmpeg -nostdin -v error -y -ss " + std::to_string(at) + " -i '" + master.string() +
      "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'");
  std::ifstream in(raw, std::ios::binary);
  const std::string rgb((std::istreambuf_iterator<char>(in)), {});
  if (rgb.size() != static_cast<std::size_t>(width) * height * 3) return -1;
  long red = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const auto r = static_cast<unsigned char>(rgb[i]), g = static_cast<unsigned char>(rgb[i + 1]),
               b = static_cast<unsigned char>(rgb[i + 2]);
    if (r > 200 && g < 60 && b < 60) ++red;
  }
  return red;
}

TEST_F(EditorMotionImage, ChosenPictureIsInTheRenderedFrame) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = tmp() / "Film.vexlo";
  // The template renders at the montage's rate, which is not the subject
  // here: at 4 frames a second each of its two renders makes 16 frames, few
  // enough for one browser, and the picture is drawn by 2.5 s, a whole
  // frame at 4, at any rate.
  ASSERT_TRUE(create_empty_project(p, 1920, 1080, 4));
  const fs::path picture = tmp() / "red.png";
  run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:size=300x300 -frames:v 1 '" + picture.string() + "'");
  ASSERT_TRUE(fs::exists(picture));

  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  Program program(tmp() / "program.log");
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";

  // Logo reveal is the fourth of the templates, by id: arrow-callout,
  // call-to-action, countdown, logo-reveal.
  std::string drawn;
  ASSERT_TRUE(page_drawn(drawn)) << drawn;
  for (int attempt = 0; attempt < 3 && journal_lines(p) == 0; ++attempt) {
    click(kTracksTab);
    std::this_thread::sleep_for(1s);
    click(kTemplates);
    std::this_thread::sleep_for(1s);
    key("Escape");
    key("Home Down Down Down");
    std::this_thread::sleep_for(500ms);
    click(kPlace);
    wait_for([&] { return journal_lines(p) == 1; }, 120s);
  }
  ASSERT_EQ(journal_lines(p), 1) << "the template was not placed";
  // The rendered master plays from the package: the bin offers no relink.
  const std::string placed = shot("placed");
  EXPECT_EQ(placed.find("Relink"), std::string::npos) << placed;
  std::vector<json> assets = journalled_motion_assets(p);
  ASSERT_FALSE(assets.empty());
  ASSERT_EQ(assets.back()["motion"]["templateId"], "logo-reveal") << assets.back().dump();
  const fs::path first = assets.back()["location"]["path"].get<std::string>();
  const int width = assets.back()["motion"]["width"], height = assets.back()["motion"]["height"];

  click(kMotionClip);
  std::this_thread::sleep_for(1s);
  click(kInspectorTab);
  std::string seen;
  ASSERT_TRUE(side_panel_says("Logo: none", "inspector", seen)) << seen;
  ASSERT_TRUE(answer_chooser([&] { click(kChooseImage); }, picture)) << "the image chooser never took the picture";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 2; }, 120s)) << "the new render was not journalled";
  EXPECT_TRUE(side_panel_says("red.png", "chosen", seen)) << seen;

  assets = journalled_motion_assets(p);
  const json& chosen = assets.back();
  EXPECT_EQ(chosen["motion"]["params"]["logo"], picture.string()) << chosen.dump();
  const fs::path second = chosen["location"]["path"].get<std::string>();
  EXPECT_NE(second, first);
  // Two and a half seconds in, the logo stands fully drawn in its disc.
  const long before = red_pixels(first, 2.5, width, height), after = red_pixels(second, 2.5, width, height);
  std::fprintf(stderr, "red pixels at 2.5 s: %ld before the picture, %ld with it\n", before, after);
  EXPECT_EQ(before, 0);
  // The 300×300 picture is drawn at its own size inside the disc.
  EXPECT_NEAR(after, 300 * 300, 9000);
  const fs::path kept = build_dir() / "test-shots" / "editor-motion-image" / "rendered-frame.png";
  run("ffmpeg -nostdin -v error -y -ss 2.5 -i '" + second.string() + "' -frames:v 1 '" + kept.string() + "'");
}

}  // namespace
}  // namespace vexlo::test
