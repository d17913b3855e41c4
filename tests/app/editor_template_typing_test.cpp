// A motion template's texts typed while its render runs, over a
// presentation the real program recorded with Ctrl+Alt+P under a window
// manager and opened from the Gallery, driven with xdotool as a person
// types: the "Title card" placed from the track list over the recording's
// clip, its title typed and Tab (the program renders the template), the
// subtitle typed at once, while "Rendering the template…" still stands,
// and Tab only once that render has ended and drawn the inspector anew.
// The newest render takes both texts: the saved document holds them and
// the export's frame shows the subtitle.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <optional>
#include <string>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "program_agent.h"
#include "editor_window.h"
#include "editor_timeline_steps.h"
#include "presentation_recording.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// In the 1440×900 editor opened on the recording: the side panel's Tracks
// tab, its template list and "Place at the playhead" below the
// recording's tracks, and the Inspector tab.
constexpr int kTypingTracksX = 1325, kTypingTracksY = 67, kTypingListX = 1254, kTypingListY = 346, kTypingPlaceX = 1384,
              kTypingPlaceY = 347, kTypingInspectorX = 1202, kTypingInspectorY = 66;
// The timeline's first two lanes, at their start.
constexpr int kTypingLanesY[] = {652, 700};

class TemplateTyping : public PresentationRecordingRun {
 protected:
  TemplateTyping() : PresentationRecordingRun("editor-template-typing") {}
  // The status line's words: the bar along the window's top.
  bool rendering() { return region_text(0, 0, 1440, 44, "status").find("Rendering the template") != std::string::npos; }
  long revision() {
    std::ifstream in(*package_ / "project.json");
    const json doc = json::parse(in, nullptr, false);
    return doc.is_object() && doc["revision"].is_number() ? doc["revision"].get<long>() : 0;
  }
};

json typed_motion_of(const json& doc) {
  for (const auto& [id, asset] : doc["assets"].items())
    if (asset.contains("motion") && asset["motion"].is_object()) return asset["motion"];
  return json();
}

TEST_F(TemplateTyping, SubtitleTypedDuringTheTitlesRenderIsInTheExportedFrame) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  // A plain dark desktop under the card, for the title's letters to stand on.
  ASSERT_NO_FATAL_FAILURE(show_grey_desktop('\x20'));
  ASSERT_NO_FATAL_FAILURE(prepare_settings());
  ASSERT_NO_FATAL_FAILURE(record({300, 200}, 1.0, {{500, 400}, {1400, 750}, {900, 300}}, {1.5, 1.5, 1.5}));
  ASSERT_NO_FATAL_FAILURE(open_from_gallery());
  keep_png("editor");
  const fs::path p = *package_;
  // Each edit is one revision of the document, kept by the package's recovery.
  const long at_open = revision();
  const auto recorded = [&](long edits) { return wait_for([&] { return recorded_revision(p) == at_open + edits; }, 300s); };

  // The last template of the list, the title card, placed at the start.
  click(kBin.x, kBin.y);
  key("Home");
  click(kTypingTracksX, kTypingTracksY);
  std::this_thread::sleep_for(1s);
  keep_png("tracks");
  std::string seen;
  ASSERT_TRUE(screen_text().until([&] {
    click(kTypingListX, kTypingListY);
    std::this_thread::sleep_for(1s);
    key("Escape End");
    std::this_thread::sleep_for(500ms);
    seen = region_text(kTypingListX - 130, kTypingListY - 30, 170, 60, "template-list");
    return seen.find("Title card") != std::string::npos;
  }, 90s)) << seen << (keep_png("no-title-card"), "");
  click(kTypingPlaceX, kTypingPlaceY);
  ASSERT_TRUE(recorded(1)) << "the template was not placed" << (keep_png("not-placed"), "");
  // The card's clip chosen on the timeline: its track stands above the recording's.
  click(kTypingInspectorX, kTypingInspectorY);
  std::this_thread::sleep_for(1s);
  keep_png("placed");
  int lane = 0;
  ASSERT_TRUE(screen_text().until([&] {
    click(60, kTypingLanesY[lane++ % 2]);
    std::this_thread::sleep_for(1s);
    // The template's fields stand below the clip's: the panel scrolled to its end.
    xdo("mousemove --window " + std::to_string(editor_) + " 1290 300 click --repeat 12 --delay 50 5");
    std::this_thread::sleep_for(500ms);
    seen = side_panel_shot("inspector");
    return seen.find("Subtitle") != std::string::npos;
  }, 90s)) << seen << (keep_png("no-subtitle"), "");

  // The title typed and Tab: its render starts, the keyboard in the subtitle.
  ASSERT_TRUE(click_text("Subtitle", "subtitle-label")) << "no Subtitle field";
  key("shift+Tab ctrl+a");
  xdo("type --delay 40 Alpha");
  key("Tab");
  xdo("type --delay 20 'Beta Gamma'");
  const bool was_rendering = rendering();
  keep_png("typed-during-render");
  EXPECT_TRUE(was_rendering) << "the subtitle was typed after the title's render";
  // That render ends and draws the inspector anew; only then Tab.
  ASSERT_TRUE(recorded(2)) << "the title's render never ended";
  ASSERT_TRUE(screen_text().until([&] { return !rendering(); }, 60s));
  keep_png("title-rendered");
  key("Tab");
  ASSERT_TRUE(recorded(3)) << "the subtitle was never rendered" << (keep_png("subtitle-lost"), "");

  json doc;
  ASSERT_TRUE(wait_for([&] {
    click(kBin.x, kBin.y);
    key("ctrl+s");
    std::ifstream in(p / "project.json");
    doc = json::parse(in, nullptr, false);
    return doc.is_object() && doc["revision"] == at_open + 3;
  }, 60s)) << "Ctrl+S did not save";
  // Placed in English, the card keeps no language of its own.
  EXPECT_EQ(typed_motion_of(doc)["params"], json({{"title", "Alpha"}, {"subtitle", "Beta Gamma"}})) << typed_motion_of(doc).dump();
  keep_png("saved");

  const fs::path out = tmp() / "typed.mp4";
  const std::string exported = export_compatible_1080p(doc, out);
  ASSERT_TRUE(fs::exists(out)) << exported;
  const fs::path frame = tmp() / "typed-2s.png";
  run("ffmpeg -v error -y -ss 2 -i '" + out.string() + "' -frames:v 1 '" + frame.string() + "'");
  fs::copy_file(frame, build_dir() / "test-shots" / "editor-template-typing" / "exported-2s.png",
                fs::copy_options::overwrite_existing);
  const std::string text = image_text(frame);
  EXPECT_NE(text.find("Beta Gamma"), std::string::npos) << text;
  EXPECT_NE(text.find("Alpha"), std::string::npos) << text;
}

}  // namespace
}  // namespace vexlo::test
