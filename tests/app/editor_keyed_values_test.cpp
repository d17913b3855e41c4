// A keyed value in the inspector as a person meets it, on a presentation
// the real program recorded with Ctrl+Alt+P under a window manager and
// opened from the Gallery, driven with xdotool: the recording's clip has
// its Scale set to 1 and keyed at 5.5 s with its key button, and keyed to
// 1.5 at 9 s by a value typed there. With the focus still in the field,
// Ctrl+Z takes the typed key back and Ctrl+Shift+Z puts it again. The
// clip marks both keys on the timeline, and the field reads 1 at 5.5 s,
// 1.5 at 9 s and between them the curve's value the program itself
// evaluates for that time, and the placement handles frame the picture
// at that scale.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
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

// In the 1440×900 editor opened on the recording: the timeline's scale
// (pixels a second), the recording's clip on the video lane and the row of
// its bottom edge, where its key marks stand.
constexpr int kKeyedPixelsPerSecond = 80, kKeyedClipY = 655, kKeyedMarkRow = 668;
// The corners of the preview's picture at scale 1 (top left, top right,
// bottom left), where the placement handles stand for a clip drawn so.
constexpr int kKeyedCorners[][2] = {{306, 59}, {1093, 59}, {306, 499}};
// The Scale field's box, its arrows left out.
constexpr int kKeyedScaleX = 1298, kKeyedScaleY = 226, kKeyedScaleW = 66, kKeyedScaleH = 24;

class KeyedValues : public PresentationRecordingRun {
 protected:
  KeyedValues() : PresentationRecordingRun("editor-keyed-values") {}

  // The playhead `frames` frames from the start (60 a second), until the clock reads `clock`.
  void playhead_to(int frames, const std::string& clock) {
    std::string seen;
    for (int attempt = 0; attempt < 3 && seen.find(clock) == std::string::npos; ++attempt) {
      click(kBin.x, kBin.y);
      key("Home");
      key(presses("Right", frames));
      window_says(clock, "playhead", seen);
    }
    ASSERT_NE(seen.find(clock), std::string::npos) << seen;
  }
  // The number the Scale field shows: read from the field's own box (the
  // side panel lays the clip's fields out alike for every video clip), else
  // after the word in the whole panel.
  std::optional<double> scale_shown(const std::string& name) {
    std::optional<double> v;
    std::string seen;
    screen_text().until([&] {
      seen = region_text(kKeyedScaleX, kKeyedScaleY, kKeyedScaleW, kKeyedScaleH, name + "-field") + " | " + side_panel_shot(name);
      std::smatch m;
      if (std::regex_search(seen, m, std::regex(R"(^\s*([0-9]+(?:\.[0-9]+)?)\s*\|)")) ||
          std::regex_search(seen, m, std::regex(R"(Scale[^0-9|]{0,6}([0-9]+(?:\.[0-9]+)?))")))
        v = std::atof(m[1].str().c_str());
      return v.has_value();
    }, 30s);
    if (!v) std::fprintf(stderr, "no Scale read in: %s\n", seen.c_str());
    return v;
  }
  // The document the next Ctrl+S writes, once it holds every edit made
  // (a save starts the journal anew: the saved revision counts the edits).
  json saved() {
    const long want = revision_ + edits_;
    json doc;
    wait_for([&] {
      click(kBin.x, kBin.y);
      key("ctrl+s");
      std::ifstream in(*package_ / "project.json");
      doc = json::parse(in, nullptr, false);
      return doc.is_object() && doc["revision"].is_number() && doc["revision"].get<long>() == want;
    }, 60s);
    revision_ = doc.is_object() && doc["revision"].is_number() ? doc["revision"].get<long>() : revision_;
    edits_ = 0;
    return doc;
  }
  long revision() {
    std::ifstream in(*package_ / "project.json");
    const json doc = json::parse(in, nullptr, false);
    return doc.is_object() && doc["revision"].is_number() ? doc["revision"].get<long>() : 0;
  }
  // Whether the package's recovery comes to keep one edit more than the
  // revision last saved (or the one opened) and those made since.
  bool recorded() {
    ++edits_;
    return wait_for([&] { return recorded_revision(*package_) == revision_ + edits_; }, 30s);
  }
  // Whether the video lane's row of key marks holds the accent colour about `x`.
  bool key_mark_at(int x) {
    const std::optional<Grab> row = grab_window(d_, editor_, x - 4, kKeyedMarkRow - 4, 9, 9);
    if (!row) return false;
    for (std::size_t i = 0; i + 2 < row->rgb.size(); i += 3) {
      const unsigned char* p = &row->rgb[i];
      if (p[2] > p[0] + 60 && p[2] > p[1] + 40) return true;
    }
    return false;
  }
  // The recording's clip's Scale as the published package holds it.
  double stored_scale() {
    std::ifstream in(*package_ / "project.json");
    const json doc = json::parse(in, nullptr, false);
    for (const auto& [id, track] : doc["tracks"].items())
      if (track["kind"] == "video" && !track["clips"].empty())
        return track["clips"][0]["transform"].value("scaleX", 1.0);
    return 1.0;
  }
  // Whether the placement handles stand at the corners of the picture drawn
  // at scale 1: each corner's patch holds the handles' accent colour.
  bool handles_frame_scale_one() {
    for (const auto& corner : kKeyedCorners) {
      const std::optional<Grab> patch = grab_window(d_, editor_, corner[0] - 7, corner[1] - 7, 15, 15);
      if (!patch) return false;
      int accent = 0;
      for (std::size_t i = 0; i + 2 < patch->rgb.size(); i += 3) {
        const unsigned char* p = &patch->rgb[i];
        accent += p[2] > p[0] + 60 && p[2] > p[1] + 40;
      }
      if (accent < 20) return false;
    }
    return true;
  }
  long revision_ = 0, edits_ = 0;
};

json keyed_scale_keys(const json& doc) {
  for (const auto& [id, track] : doc["tracks"].items())
    for (const json& clip : track["clips"])
      for (const json& e : clip.value("effects", json::array()))
        if (e["kind"] == "transform")
          for (const json& t : e["keyframes"])
            if (t["property"] == "scaleX") return t["keyframes"];
  return json::array();
}

TEST_F(KeyedValues, ScaleReadsTheCurveAtThePlayheadAndCtrlZFromItsFieldUndoesTheTypedKey) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ASSERT_NO_FATAL_FAILURE(show_desktop_picture());
  ASSERT_NO_FATAL_FAILURE(prepare_settings());
  // Eleven seconds of recording, the clicks spread over the area: long
  // enough for keys at 5.5 s and 9 s.
  ASSERT_NO_FATAL_FAILURE(record({300, 200}, 1.0, {{500, 400}, {1400, 750}, {900, 300}}, {3.0, 3.0, 3.5}));
  ASSERT_NO_FATAL_FAILURE(open_from_gallery());
  keep_png("editor");
  revision_ = revision();

  // The recording's clip chosen, the playhead 5.5 s in, the key button beside Scale.
  std::string seen;
  click(kKeyedPixelsPerSecond, kKeyedClipY);
  ASSERT_TRUE(side_panel_says("Scale", "selected", seen)) << seen << (keep_png("not-selected"), "");
  keep_png("selected");
  // The recording's zooms mark keys of their own; none yet where the Scale's will stand.
  const int mark_5_5 = static_cast<int>(5.5 * kKeyedPixelsPerSecond), mark_9 = 9 * kKeyedPixelsPerSecond;
  EXPECT_FALSE(key_mark_at(mark_5_5)) << "a mark at 5.5 s before any key there";
  EXPECT_FALSE(key_mark_at(mark_9)) << "a mark at 9 s before any key there";
  ASSERT_NO_FATAL_FAILURE(playhead_to(330, "0:05.500 /"));
  // Its scale set to 1 first where the recording came otherwise, then keyed there.
  if (stored_scale() != 1.0) {
    ASSERT_TRUE(click_text("Scale", "scale-label")) << "no Scale field";
    key("ctrl+a");
    xdo("type --delay 60 1");
    key("Return");
    ASSERT_TRUE(recorded()) << "the scale was not set";
  }
  ASSERT_TRUE(click_text("Scale", "scale-label-key")) << "no Scale field";
  key("Tab Return");
  ASSERT_TRUE(recorded()) << "the key at 5.5 s was not made";

  // 1.5 typed at 9 s and Enter: a second key.
  ASSERT_NO_FATAL_FAILURE(playhead_to(540, "0:09.000 /"));
  ASSERT_TRUE(click_text("Scale", "scale-label-9"));
  key("ctrl+a");
  xdo("type --delay 60 1.5");
  key("Return");
  ASSERT_TRUE(recorded()) << "the typed key was not made";
  keep_png("typed");
  // Ctrl+Z with the focus still in the field: the typed key is taken back.
  key("ctrl+z");
  std::this_thread::sleep_for(2s);
  keep_png("undone");
  ASSERT_TRUE(recorded()) << "Ctrl+Z from the field made no step back";
  json doc = saved();
  ASSERT_EQ(keyed_scale_keys(doc).size(), 1u) << keyed_scale_keys(doc).dump();
  EXPECT_EQ(keyed_scale_keys(doc)[0]["timeUs"], 5500000);
  EXPECT_EQ(keyed_scale_keys(doc)[0]["value"], 1.0);
  // And Ctrl+Shift+Z from the field puts it back.
  ASSERT_TRUE(click_text("Scale", "scale-label-redo"));
  key("ctrl+shift+z");
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(recorded()) << "Ctrl+Shift+Z from the field made no step forward";
  doc = saved();
  ASSERT_EQ(keyed_scale_keys(doc).size(), 2u) << keyed_scale_keys(doc).dump();
  EXPECT_EQ(keyed_scale_keys(doc)[1]["timeUs"], 9000000);
  EXPECT_EQ(keyed_scale_keys(doc)[1]["value"], 1.5);

  // The clip marks both keys where they stand on the timeline.
  keep_png("key-marks");
  EXPECT_TRUE(key_mark_at(mark_5_5)) << "no mark at the key at 5.5 s";
  EXPECT_TRUE(key_mark_at(mark_9)) << "no mark at the key at 9 s";

  // What the field reads where the playhead stands, beside the program's
  // own evaluation of the saved document at that time.
  const std::string sequence = doc["activeSequenceId"];
  const auto evaluated = [&](long us) {
    const json frame = json::parse(devtool("nle_evaluate_frame",
        json{{"document", doc}, {"sequenceId", sequence}, {"timeUs", us}, {"quality", "preview"}}.dump()), nullptr, false);
    const json& layers = frame.contains("layers") ? frame["layers"] : frame["frame"]["layers"];
    for (const json& layer : layers)
      for (const json& e : layer["effects"])
        if (e["kind"] == "transform") return e["parameters"]["scaleX"].get<double>();
    return std::nan("");
  };
  struct Case {
    int frames;
    const char* clock;
    long us;
    double expected;
  };
  for (const Case& c : {Case{330, "0:05.500 /", 5500000, 1.0}, Case{540, "0:09.000 /", 9000000, 1.5},
                        Case{436, "0:07.266 /", 7266667, std::nan("")}}) {
    ASSERT_NO_FATAL_FAILURE(playhead_to(c.frames, c.clock));
    const std::optional<double> shown = scale_shown(std::string("scale-at-") + std::to_string(c.frames));
    ASSERT_TRUE(shown) << "no Scale read at " << c.clock;
    keep_png(std::string("read-at-") + std::to_string(c.frames));
    // The handles frame the picture as drawn there: at scale 1 on its
    // corners, larger than the preview (past its edges) once keyed above.
    EXPECT_EQ(handles_frame_scale_one(), c.us == 5500000) << "the placement handles at " << c.clock;
    const double program = evaluated(c.us);
    std::fprintf(stderr, "at %s the field reads %.3f, the program evaluates %.5f\n", c.clock, *shown, program);
    EXPECT_NEAR(*shown, program, 0.0015) << c.clock;
    if (!std::isnan(c.expected)) EXPECT_NEAR(*shown, c.expected, 0.0005) << c.clock;
    else EXPECT_TRUE(*shown > 1.01 && *shown < 1.49) << *shown;
  }
  keep_png("read");
}

}  // namespace
}  // namespace vexlo::test
