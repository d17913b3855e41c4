// The collage panel's layer operations in the real program under a window
// manager, with the mouse and keys where a person sees the controls: two
// screenshots of the gallery added to the collage, then one layer mirrored,
// framed, filed into a new folder that is renamed, its row dragged above the
// other's, and a caption added. After each the panel's Save writes the
// group's picture to the screenshot folder, and that file shows the change.
// openbox centres the settings window on the 1920x1080 screen, so its
// controls stand at the same places on every run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <functional>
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

void write_png(const fs::path& file, const capture::RgbaImage& image) {
  auto png = capture::encode_png(image.pixels.data(), image.width, image.height);
  ASSERT_TRUE(png.ok());
  std::ofstream(file, std::ios::binary) << png.value();
}

std::set<fs::path> group_files() {
  std::set<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(gallery::shots_folder(), ec))
    if (e.path().filename().string().starts_with("Vexlo_Group") && e.path().extension() == ".png") out.insert(e.path());
  return out;
}

// Where a person sees the controls. The first three, like the gallery's, are
// on the window as the window manager centres it; the rest once it is
// maximised.
constexpr int kAddFirst[] = {1097, 559}, kAddSecond[] = {877, 559}, kCollage[] = {446, 466};
constexpr int kSave[] = {856, 194}, kCaptionText[] = {1043, 194}, kAddCaption[] = {1182, 194};
// The layer list, front first: layer 2's row, then layer 1's, and their
// icon buttons.
// (Below the crop row, whose "Crop with the mouse" takes two lines.)
constexpr int kRowTwoY = 720, kRowOneY = 764, kNewFolderX = 1279, kMirrorX = 1311, kFrameX = 1342;
// Once layer 2 is in a folder its row holds the folder's name field and
// grows, and layer 1's row moves down.
constexpr int kFolderName[] = {1023, 724}, kRowOneInFolderY = 771, kRowTwoTopY = 713, kRowGripX = 949;

capture::RgbaImage decoded(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto image = capture::decode_image_as(bytes.str(), capture::ImageFormat::Png);
  return image.ok() ? std::move(image).value() : capture::RgbaImage{};
}

// The panel's Save until the picture it writes satisfies `wanted` (an edit
// may still be on its way when Save is first pressed); that picture, or the
// last one written when none did.
capture::RgbaImage saved_once(const std::string& main, const std::function<bool(const capture::RgbaImage&)>& wanted,
                              const char* shot) {
  capture::RgbaImage last;
  wait_for([&] {
    const auto before = group_files();
    gallery::click(main, kSave);
    fs::path written;
    wait_for([&] {
      for (const auto& f : group_files())
        if (!before.count(f)) written = f;
      return !written.empty() && (last = decoded(written)).width > 0;
    }, 5s);
    return last.width > 0 && wanted(last);
  }, 30s);
  settings_screenshot(shot);
  return last;
}

bool sized(const capture::RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  return image.width == width && image.height == height;
}

using CollageProgram = SettingsDesktop;

TEST_F(CollageProgram, EachLayerOperationChangesTheSavedPicture) {

  // Two screenshots in the screenshot folder, the larger one older.
  fs::create_directories(gallery::shots_folder());
  write_png(gallery::shots_folder() / "First.png", expect::halves(400));
  write_png(gallery::shots_folder() / "Second.png", expect::halves(240));
  fs::last_write_time(gallery::shots_folder() / "First.png", fs::last_write_time(gallery::shots_folder() / "Second.png") - 1min);
  json settings = json::parse(devtool("get_settings", "{}"));
  settings["interfaceLanguage"] = "en";
  settings["screenshotDirectory"] = gallery::shots_folder().string();
  settings["screenshotFormat"] = "png";
  ASSERT_FALSE(devtool("save_settings", json{{"settings", settings}}.dump()).empty());

  Program program(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  ASSERT_TRUE(program.ok());
  const std::string main = open_settings_window();
  ASSERT_FALSE(main.empty()) << "the settings window never opened";

  // The gallery's "Add to collage" on the older tile (the second), then on
  // the newer: layer 1 is the 400-pixel picture, layer 2 the 240.
  // The page may still be loading at first: the sidebar's Gallery is pressed
  // until the first tile's red half is on the screen.
  ASSERT_TRUE(wait_for([&] {
    gallery::click(main, gallery::kGallery);
    return wait_for([&] { return expect::red(gallery::screen_pixel(gallery::kFirstTileRed[0], gallery::kFirstTileRed[1])); }, 3s);
  }, 60s)) << "the gallery never showed the screenshots";
  std::this_thread::sleep_for(1s);
  settings_screenshot("collage-gallery.png");
  gallery::click(main, kAddFirst);
  std::this_thread::sleep_for(1500ms);
  gallery::click(main, kAddSecond);
  std::this_thread::sleep_for(1500ms);
  gallery::click(main, kCollage);
  std::this_thread::sleep_for(1s);
  gallery::click(main, gallery::kMaximise);
  ASSERT_TRUE(wait_for([&] { return run("xdotool getwindowgeometry " + main).find("Geometry: 1920x") != std::string::npos; }, 15s))
      << "the window was not maximised";
  std::this_thread::sleep_for(1s);

  // Side by side, as the group lays them out.
  const expect::Box one{0, 0, 400, 400}, two{400, 0, 240, 240};
  auto picture = saved_once(main, [&](const capture::RgbaImage& p) { return sized(p, 640, 400); }, "collage-0.png");
  ASSERT_TRUE(sized(picture, 640, 400)) << picture.width << "x" << picture.height;
  ASSERT_TRUE(expect::as_made(expect::pixels_of(picture), one));
  ASSERT_TRUE(expect::as_made(expect::pixels_of(picture), two));

  // Mirror on layer 1's row.
  gallery::click(main, {kMirrorX, kRowOneY});
  picture = saved_once(main, [&](const capture::RgbaImage& p) { return expect::mirrored(expect::pixels_of(p), one); },
                       "collage-mirrored.png");
  EXPECT_TRUE(expect::mirrored(expect::pixels_of(picture), one)) << "layer 1 was not mirrored";
  EXPECT_TRUE(expect::as_made(expect::pixels_of(picture), two)) << "layer 2 changed with it";

  // Frame: layer 1 grows by the frame on every side, so the canvas grows to
  // the left and top and layer 2 moves with it, over the frame's right edge.
  gallery::click(main, {kFrameX, kRowOneY});
  const expect::Box framed{0, 0, 400 + 2 * expect::kFramePx, 400 + 2 * expect::kFramePx};
  const expect::Box moved{400 + expect::kFramePx, expect::kFramePx, 240, 240};
  picture = saved_once(main, [&](const capture::RgbaImage& p) { return sized(p, 652, 424); }, "collage-framed.png");
  ASSERT_TRUE(sized(picture, 652, 424)) << picture.width << "x" << picture.height;
  EXPECT_TRUE(expect::framed_mirrored(expect::pixels_of(picture), framed)) << "no frame round layer 1";
  EXPECT_TRUE(expect::as_made(expect::pixels_of(picture), moved));
  // Where the two overlap, layer 2 is in front: its red.
  const std::int64_t overlap_x = moved.x + 6, overlap_y = 100;
  EXPECT_TRUE(expect::red(expect::pixels_of(picture)(overlap_x, overlap_y)));
  const capture::RgbaImage after_frame = picture;

  // A new folder for layer 2, renamed in its row: the picture stays as it was.
  gallery::click(main, {kNewFolderX, kRowTwoY});
  std::this_thread::sleep_for(1500ms);
  gallery::click(main, kFolderName);
  run("xdotool key ctrl+a && xdotool type --delay 40 Shots && xdotool key Tab");
  std::this_thread::sleep_for(1500ms);
  settings_screenshot("collage-folder.png");
  picture = saved_once(main, [](const capture::RgbaImage&) { return true; }, "collage-renamed.png");
  EXPECT_EQ(picture.pixels, after_frame.pixels) << "a folder changed the picture";

  // Layer 1's row dragged onto the upper half of layer 2's: layer 1 comes
  // in front, its white frame over layer 2's red.
  run("xdotool windowactivate --sync " + main + " 2>/dev/null");
  run("xdotool mousemove " + std::to_string(kRowGripX) + " " + std::to_string(kRowOneInFolderY) + " mousedown 1");
  for (int y = kRowOneInFolderY - 5; y >= kRowTwoTopY; y -= 8) {
    run("xdotool mousemove " + std::to_string(kRowGripX) + " " + std::to_string(y));
    std::this_thread::sleep_for(100ms);
  }
  run("xdotool mousemove " + std::to_string(kRowGripX) + " " + std::to_string(kRowTwoTopY));
  std::this_thread::sleep_for(300ms);
  run("xdotool mouseup 1");
  picture = saved_once(main, [&](const capture::RgbaImage& p) {
    return expect::white(expect::pixels_of(p)(overlap_x, overlap_y));
  }, "collage-restacked.png");
  EXPECT_TRUE(expect::white(expect::pixels_of(picture)(overlap_x, overlap_y))) << "layer 1 did not come in front";
  EXPECT_TRUE(expect::framed_mirrored(expect::pixels_of(picture), framed));

  // A caption, typed and added from the toolbar, over the top left.
  gallery::click(main, kCaptionText);
  run("xdotool type --delay 40 Hi");
  gallery::click(main, kAddCaption);
  const expect::Box caption{16, 16, 48, 48};
  picture = saved_once(main, [&](const capture::RgbaImage& p) { return expect::caption_shows(expect::pixels_of(p), caption); },
                       "collage-caption.png");
  EXPECT_TRUE(expect::caption_shows(expect::pixels_of(picture), caption)) << "no caption in the saved picture";
  EXPECT_TRUE(sized(picture, 652, 424));
}

}  // namespace
}  // namespace vexlo::test
