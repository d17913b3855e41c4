// The editor's marks and chrome as a person meets them, in the real
// program under a window manager, driven with xdotool: a recording's
// presentation clip with a zoom and three mouse clicks, its "Cursor &
// clicks" lane and more sound tracks below than the side panel holds.
// The lane shows its name, the zoom as a band and a tick for each click at
// its time; the side panel's tabs stay in sight while the track list
// scrolls under them and the motion templates' control stays in sight at
// its foot; a number field's Ctrl+A selects the field's text, which the
// next key replaces; a tooltip at the window's edge stays inside it; a
// template placed is a clip named by its title; a caption added by hand
// names no file and is drawn on the picture.
// In Russian too, the states a person reaches (the project open, a clip
// chosen, each tab of the side panel, a caption added, the export dialog)
// show no internal word: the engine reads Latin letters, which is what
// such words are written in.
#include <cctype>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>
#include <set>
#include <vector>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "media_probe.h"
#include "editor_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

constexpr long long kClipUs = 6'000'000;
// The clicks of the capture, in its milliseconds.
const std::vector<double> kClicksMs{2000, 3000, 5000};
// More sound tracks below the lane than the side panel's track list holds.
constexpr int kSoundTracks = 10;

// An asset record of a file the package owns, from the program's own probe.
json lane_asset(const std::string& id, const fs::path& package, const fs::path& source, const std::string& kind) {
  const fs::path file = package / "media" / "owned" / source.filename();
  fs::create_directories(file.parent_path());
  fs::copy_file(source, file, fs::copy_options::overwrite_existing);
  const json probe = json::parse(media_probe_text(file), nullptr, false);
  EXPECT_TRUE(probe.is_object() && probe.contains("partialSha256")) << probe.dump();
  return {{"id", id}, {"revision", 0}, {"kind", kind}, {"name", kind == "telemetry" ? "Cursor & clicks" : "Recording"},
          {"codec", probe.value("codec", json())}, {"durationUs", kind == "telemetry" ? json(kClipUs) : probe.value("durationUs", json())},
          {"frameRate", kind == "telemetry" ? json() : probe.value("frameRate", json())},
          {"width", kind == "telemetry" ? json() : probe.value("width", json())},
          {"height", kind == "telemetry" ? json() : probe.value("height", json())},
          {"audioChannels", nullptr}, {"sampleRate", nullptr}, {"variableFrameRate", false}, {"offline", false},
          {"location", {{"ownership", "owned"}, {"path", file.string()}}},
          {"fingerprint", {{"byteLength", probe["byteLength"]}, {"modifiedTimeMs", probe["modifiedTimeMs"]},
                           {"partialSha256", probe["partialSha256"]}}}};
}

json lane_track(const std::string& id, const std::string& kind, const std::string& name, json clips = json::array()) {
  return {{"id", id}, {"revision", 0}, {"kind", kind}, {"name", name}, {"visible", true}, {"locked", false},
          {"muted", false}, {"solo", false}, {"clips", std::move(clips)}};
}

json lane_effect(const std::string& id, const std::string& kind, json parameters, json keyframes = json::array()) {
  return {{"id", id}, {"revision", 0}, {"kind", kind}, {"enabled", true}, {"parameters", std::move(parameters)},
          {"keyframes", std::move(keyframes)}};
}

json lane_key(const std::string& id, long long us, double value) {
  return {{"id", id}, {"timeUs", us}, {"value", value}, {"interpolation", "linear"}, {"easing", nullptr}};
}

// The presentation: a zoom to 1.8 from 3.4 s to 4.6 s, clicks at 2, 3
// and 5 s, and the sound tracks below it.
void write_marked_presentation(const fs::path& package) {
  const fs::path video = tmp() / "screen.mp4";
  run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=6 -c:v libx264 -preset ultrafast "
      "-g 30 -pix_fmt yuv420p '" + video.string() + "'");
  json telemetry{{"cursorSamples", json::array()}, {"clicks", json::array()}, {"captureSegments", json::array()}};
  for (double ms : kClicksMs) telemetry["clicks"].push_back({{"timeMs", ms}, {"x", 0.5}, {"y", 0.5}, {"button", "left"}});
  const fs::path telemetry_file = tmp() / "telemetry.json";
  std::ofstream(telemetry_file) << telemetry.dump();

  json doc = json::parse(kEmptyMontage);
  doc["assets"] = {{"rec", lane_asset("rec", package, video, "video")},
                   {"tele", lane_asset("tele", package, telemetry_file, "telemetry")}};
  doc["assets"]["rec"]["captureTelemetryAssetId"] = "tele";
  const json zoom_keys = {{{"property", "scale"},
                           {"keyframes", {lane_key("z0", 0, 1), lane_key("z1", 3'400'000, 1.8), lane_key("z2", 4'600'000, 1)}}}};
  json clip = {{"id", "rec-clip"}, {"revision", 0}, {"name", "Recording"}, {"assetId", "rec"}, {"timelineStartUs", 0},
               {"durationUs", kClipUs}, {"sourceStartUs", 0}, {"sourceDurationUs", kClipUs}, {"speed", 1},
               {"linkedGroupId", nullptr},
               {"transform", {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1.5}, {"scaleY", 1.5}, {"rotation", 0}, {"anchorX", 0.5}, {"anchorY", 0.5}}},
               {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}}, {"opacity", 1},
               {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}},
               {"effects", {lane_effect("zoom-effect-1", "zoom", {{"telemetryAssetId", "tele"}, {"scale", 1.0}, {"centerX", 0.5}, {"centerY", 0.5}}, zoom_keys),
                            lane_effect("click-effect-1", "click", {{"telemetryAssetId", "tele"}, {"clicksEnabled", true}, {"style", "ring"}})}},
               {"transitionIn", nullptr}, {"transitionOut", nullptr}};
  json tracks = json::object();
  json order = json::array();
  tracks["video-track-1"] = lane_track("video-track-1", "video", "Video 1", {clip});
  tracks["telemetry-track-1"] = lane_track("telemetry-track-1", "telemetry", "Cursor & clicks");
  order = {"video-track-1", "telemetry-track-1"};
  for (int k = 1; k <= kSoundTracks; ++k) {
    const std::string id = "audio-track-" + std::to_string(k);
    tracks[id] = lane_track(id, "audio", "Audio " + std::to_string(k));
    order.push_back(id);
  }
  doc["tracks"] = tracks;
  doc["sequences"]["sequence-1"]["trackIds"] = order;
  doc["sequences"]["sequence-1"]["durationUs"] = kClipUs;
  std::ofstream(package / "project.json") << doc.dump(2);
}

const unsigned char* lane_pixel(const Grab& g, int x, int y) { return &g.rgb[(static_cast<std::size_t>(y) * g.width + x) * 3]; }

// The runs of pixels of a colour (within 40 a channel) along one row of the window.
std::vector<int> colour_runs(const Grab& g, int y, int x0, int r, int gr, int b) {
  std::vector<int> starts;
  bool in = false;
  for (int x = x0; x < g.width; ++x) {
    const unsigned char* p = lane_pixel(g, x, y);
    const bool on = std::abs(p[0] - r) < 40 && std::abs(p[1] - gr) < 40 && std::abs(p[2] - b) < 40;
    if (on && !in) starts.push_back(x);
    in = on;
  }
  return starts;
}

// The internal words no state of the window may show outside a Details
// toggle: a graphics route's or renderer's name, raw system error text, a
// long numeric id, a file of the package. Empty when the text has none.
std::string internal_word(const std::string& text) {
  static const std::regex words(R"(D3D11|Vulkan|FrameScene|os error|[0-9]{16,}|[A-Za-z0-9_-]+\.json)", std::regex::icase);
  std::smatch m;
  return std::regex_search(text, m, words) ? m.str() : std::string();
}

class EditorInterface : public EditorWindowTest {
 protected:
  EditorInterface() : EditorWindowTest("editor-interface") {}
  // `clicks` turns of the wheel (4 up, 5 down) with the pointer at a point of the window.
  void wheel(int x, int y, int button, int clicks) {
    xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click --repeat " +
        std::to_string(clicks) + " --delay 60 " + std::to_string(button));
  }
  // The side panel's tabs in the 1440×900 window: Inspector, Captions, Tracks, Tracking.
  static constexpr int kTabsX[4] = {1203, 1268, 1325, 1380};
  static constexpr int kTabsY = 66;
  // The timeline's ruler and lanes.
  static constexpr int kTimelineY = 600;
  // The middle of the Scale field's box in the inspector, right of its
  // label and left of its key button.
  static constexpr int kScaleFieldX = 1336;
  // The preview's picture.
  struct Box {
    int x, y, w, h;
  };
  static constexpr Box kPreview{306, 57, 788, 444};
  // The ruler's row of second marks.
  static constexpr int kRulerY = 614;
  // In Russian: the side panel's tabs, Captions' Add caption, and the
  // timeline tools' Text and Cut.
  struct Point {
    int x, y;
  };
  static constexpr Point kRuCaptions{1275, 66}, kRuTracks{1343, 66}, kRuTracking{1200, 97}, kRuAddCaption{1241, 165},
      kRuText{563, 580}, kRuCut{236, 580}, kRuClipBelowText{200, 712}, kRuTransitionIn{1379, 497};
};

TEST_F(EditorInterface, MarksTabsFieldsTooltipsAndTemplatesAsAPersonMeetsThem) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = tmp() / "Presentation.vexlo";
  ASSERT_TRUE(create_empty_project(p));
  write_marked_presentation(p);

  std::optional<Program> program;
  std::string seen;
  ASSERT_NO_FATAL_FAILURE(open_editor_on(p, program, seen));

  // The lane: its name, the zoom's band and a tick at each click, in the
  // order and spacing of their times.
  ASSERT_TRUE(window_says("Cursor & clicks", "lane", seen)) << seen;
  std::optional<LabelPoint> lane = label_point(editor_, "Cursor & clicks", tmp() / "lane.png");
  ASSERT_TRUE(lane);
  EXPECT_NE(seen.find("Zoom"), std::string::npos) << seen;
  const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0);
  ASSERT_TRUE(g);
  keep_png("lane");
  // The ticks run the lane's height; the row of the label's words stands
  // above the zoom's band and crosses the ticks alone.
  const std::vector<int> ticks = colour_runs(*g, lane->y, 0, 0xd6, 0x9a, 0x1d);
  ASSERT_EQ(ticks.size(), kClicksMs.size()) << "row " << lane->y;
  const double per_second = (ticks[1] - ticks[0]) / ((kClicksMs[1] - kClicksMs[0]) / 1000);
  EXPECT_NEAR(ticks[2] - ticks[0], per_second * (kClicksMs[2] - kClicksMs[0]) / 1000, 2.0);
  // The zoom's band from 3.4 s to 4.6 s: its border's colour at both ends.
  const std::vector<int> band = colour_runs(*g, lane->y + 12, 0, 0x65, 0x5f, 0xe8);
  ASSERT_GE(band.size(), 2u) << "row " << lane->y + 12;
  EXPECT_NEAR(band.front(), ticks[0] + per_second * 1.4, 3.0);
  EXPECT_NEAR(band.back(), ticks[0] + per_second * 2.6, 3.0);

  // The clip's scale in the inspector: Ctrl+A in its field selects the
  // field's text, which the next key replaces.
  const std::optional<LabelPoint> clip = label_point(editor_, "Recording", tmp() / "find-clip.png", true);
  ASSERT_TRUE(clip && clip->y > kTimelineY) << "no clip on the timeline";
  click(clip->x + 60, clip->y + 8);
  ASSERT_TRUE(side_panel_says("Scale", "inspector", seen)) << seen;
  const std::optional<LabelPoint> scale = label_point(editor_, "Scale", tmp() / "find-scale.png");
  ASSERT_TRUE(scale);
  click(kScaleFieldX, scale->y);
  key("ctrl+a");
  std::this_thread::sleep_for(300ms);
  keep_png("select-all");
  xdo("type --delay 60 '2.5'");
  key("Tab");
  ASSERT_TRUE(screen_text().until([&] { return (seen = region_text(kScaleFieldX - 48, scale->y - 14, 100, 28, "scale-typed")).find("2.5") != std::string::npos; }, 20s)) << seen;
  EXPECT_EQ(seen.find("1.5"), std::string::npos) << seen;
  keep_png("scale-typed");

  // The Captions tab: a model's tooltip at the window's right edge, and a caption added by hand.
  click(kTabsX[1], kTabsY);
  ASSERT_TRUE(side_panel_says("Add caption", "captions-tab", seen)) << seen;
  keep_png("captions-tab");
  // The first model's Download at the panel's right edge: its tip names the
  // model, whole, inside the window; then the row's own tip.
  const std::optional<LabelPoint> download = label_point(editor_, "Download", tmp() / "find-download.png");
  ASSERT_TRUE(download && download->x > 1300) << "no Download at the panel's edge";
  xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(download->x) + " " + std::to_string(download->y));
  ASSERT_TRUE(window_says("Download: Fast", "download-tip", seen)) << seen;
  keep_png("download-tip");
  xdo("mousemove --window " + std::to_string(editor_) + " 1200 " + std::to_string(download->y));
  ASSERT_TRUE(window_says("a quick draft", "model-tip", seen)) << seen;
  keep_png("model-tip");
  ASSERT_TRUE(click_text("Add caption", "add-caption"));
  ASSERT_TRUE(side_panel_says("New caption", "caption-added", seen)) << seen;
  seen = shot("caption-window");
  EXPECT_EQ(internal_word(seen), "") << seen;
  EXPECT_EQ(seen.find(".json"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("captions-"), std::string::npos) << seen;
  // The paused picture shows the new caption where the playhead stands,
  // without the playhead moving; put at 1 s on the ruler, it still shows
  // it, with no mark naming a file over it.
  keep_png("caption-added");
  // The recogniser may read the caption's words without the space between.
  const auto preview_shows_caption = [&](const char* name) {
    return screen_text().until([&] {
      seen = region_text(kPreview.x, kPreview.y, kPreview.w, kPreview.h, name);
      std::string joined = seen;
      std::erase_if(joined, [](unsigned char c) { return std::isspace(c) != 0; });
      return joined.find("Newcaption") != std::string::npos;
    }, 30s);
  };
  ASSERT_TRUE(preview_shows_caption("caption-paused")) << seen << (keep_png("caption-not-drawn-paused"), "");
  keep_png("caption-paused");
  click(static_cast<int>(std::lround(ticks[0] - per_second)), kRulerY);
  ASSERT_TRUE(preview_shows_caption("caption-shown")) << seen << (keep_png("caption-not-drawn"), "");
  EXPECT_EQ(seen.find(".json"), std::string::npos) << seen;
  keep_png("caption-shown");

  // The Tracks tab lists more tracks than the panel holds: the templates'
  // control is in sight all the same, and scrolled, the tabs stay on top.
  click(kTabsX[2], kTabsY);
  ASSERT_TRUE(side_panel_says("Motion templates", "tracks-tab", seen)) << seen;
  const std::string top = seen;
  wheel(1290, 300, 5, 12);
  ASSERT_TRUE(screen_text().until([&] { return (seen = side_panel_shot("tracks-scrolled")) != top; }, 20s)) << seen;
  // Words read off the screen may run together ("Motiontemplates"): each
  // is looked for without its spaces.
  const auto unspaced = [](std::string t) { return std::erase(t, ' '), t; };
  for (const char* tab : {"Inspector", "Captions", "Tracking", "Motion templates"})
    EXPECT_NE(unspaced(seen).find(unspaced(tab)), std::string::npos) << tab << ": " << seen;
  EXPECT_EQ(seen.find("Audio 1 "), std::string::npos) << "the list did not scroll: " << seen;
  keep_png("tracks-scrolled");

  // The template placed is a clip named by its title.
  ASSERT_TRUE(click_text("playhead", "place")) << "no Place control";
  // The timeline below the tools (the template's choice stands in the side panel).
  ASSERT_TRUE(screen_text().until([&] { return (seen = region_text(0, kTimelineY, 1440, 900 - kTimelineY, "placed")).find("Numbered arrow") != std::string::npos; }, 180s)) << seen;
  seen = shot("placed-window");
  EXPECT_EQ(seen.find("arrow-callout"), std::string::npos) << seen;
  EXPECT_EQ(internal_word(seen), "") << seen;
  keep_png("template-placed");
}

// The same presentation with the interface in Russian: each state the walk
// reaches, kept as a picture, reads no internal word.
TEST_F(EditorInterface, RussianStatesShowNoInternalWords) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ASSERT_TRUE(save_interface_language("ru"));
  // A package of its own: the English walk's is still in the test's folder.
  const fs::path p = tmp() / "Russian.vexlo";
  ASSERT_TRUE(create_empty_project(p));
  write_marked_presentation(p);

  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  Program program(tmp() / "program.log");
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  // The engine reads no Cyrillic: the page is drawn once the timeline's
  // ruler shows its times.
  std::string seen;
  ASSERT_TRUE(comes_to_say([&] { return region_text(0, kTimelineY, 1440, 900 - kTimelineY, "ru-timeline"); }, "0:0", seen)) << seen;
  const auto plain = [&](const std::string& state) {
    const std::string text = shot("ru-" + state);
    EXPECT_EQ(internal_word(text), "") << state << ": " << text;
    // The editor's own English words left untranslated.
    for (const char* english : {"Recording", "Video 1", "Cursor & clicks", "Select a clip", "Inspector", "Add caption",
                                "Motion templates", "Export"})
      EXPECT_EQ(text.find(english), std::string::npos) << state << " shows \"" << english << "\": " << text;
    return text;
  };
  plain("open");
  // A clip chosen: the first clip of the main track, above the lane.
  const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0);
  ASSERT_TRUE(g);
  int tick_row = 0;
  for (int y = kTimelineY; y < g->height && tick_row == 0; ++y)
    if (colour_runs(*g, y, 0, 0xd6, 0x9a, 0x1d).size() == kClicksMs.size()) tick_row = y;
  ASSERT_GT(tick_row, 0) << "no click ticks on the timeline";
  const int first_tick = colour_runs(*g, tick_row, 0, 0xd6, 0x9a, 0x1d)[0];
  click(first_tick, tick_row - 40);
  std::this_thread::sleep_for(1s);
  plain("clip-chosen");
  // Russian tab names are longer: the tab row wraps, Tracking below the
  // other three.
  for (const Point tab : {kRuCaptions, kRuTracks, kRuTracking}) {
    click(tab.x, tab.y);
    std::this_thread::sleep_for(1s);
    plain("tab-" + std::to_string(tab.x) + "-" + std::to_string(tab.y));
  }
  // A caption added by hand on the Captions tab, a text clip from the
  // tools, and a cut refused at the clip's start.
  click(kRuCaptions.x, kRuCaptions.y);
  std::this_thread::sleep_for(1s);
  click(kRuAddCaption.x, kRuAddCaption.y);
  std::this_thread::sleep_for(1s);
  plain("caption-added");
  click(kRuText.x, kRuText.y);
  std::this_thread::sleep_for(1s);
  plain("text-added");
  key("Home");
  click(kRuCut.x, kRuCut.y);
  std::this_thread::sleep_for(1s);
  plain("cut-at-start");
  // A transition chosen in the inspector for the recording's clip, now
  // below the text's track: the export dialog then says why the project
  // takes the processor route, the route's own words folded away.
  click(kRuClipBelowText.x, kRuClipBelowText.y);
  click(kTabsX[0], kTabsY);
  std::this_thread::sleep_for(1s);
  click(kRuTransitionIn.x, kRuTransitionIn.y);
  std::this_thread::sleep_for(1s);
  key("Down");
  key("Return");
  std::this_thread::sleep_for(1s);
  plain("transition-chosen");
  // The export dialog from the bar, then closed.
  click(1394, 23);
  std::this_thread::sleep_for(2s);
  plain("export-dialog");
  key("Escape");
}

}  // namespace
}  // namespace vexlo::test
