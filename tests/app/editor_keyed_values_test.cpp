// A keyed value in the inspector as a person meets it, in the real program
// under a window manager, driven with xdotool: a clip's Scale set to 1 and
// keyed at 5.5 s with its key button, and keyed to 1.5 at 9 s by a value
// typed there. With
// the focus still in the field, Ctrl+Z takes the typed key back and
// Ctrl+Shift+Z puts it again. The field then reads 1 at 5.5 s, 1.5 at 9 s
// and between them the curve's value the program itself evaluates for that
// time.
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

namespace vexlo::test {
namespace {

using nlohmann::json;

// In the 1440×900 window: the timeline's first clip (the video track's,
// from 0) and the media bin's empty space, where a click leaves every field.
constexpr int kKeyedClipX = 60, kKeyedClipY = 652, kKeyedBinX = 120, kKeyedBinY = 450;
// The Scale field's box, its arrows left out.
constexpr int kKeyedScaleX = 1298, kKeyedScaleY = 226, kKeyedScaleW = 66, kKeyedScaleH = 24;

class KeyedValues : public EditorWindowTest {
 protected:
  KeyedValues() : EditorWindowTest("editor-keyed-values") {}

  // The playhead `frames` frames from the start (30 a second), until the clock reads `clock`.
  void playhead_to(int frames, const std::string& clock) {
    std::string seen;
    for (int attempt = 0; attempt < 3 && seen.find(clock) == std::string::npos; ++attempt) {
      click(kKeyedBinX, kKeyedBinY);
      std::string keys = "Home";
      for (int i = 0; i < frames; ++i) keys += " Right";
      key(keys);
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
  // The document the next Ctrl+S writes.
  json saved(const fs::path& p) {
    const long before = journal_lines(p);
    json doc;
    wait_for([&] {
      click(kKeyedBinX, kKeyedBinY);
      key("ctrl+s");
      std::ifstream in(p / "project.json");
      doc = json::parse(in, nullptr, false);
      return doc.is_object() && doc["revision"].is_number() && doc["revision"].get<long>() >= before;
    }, 60s);
    return doc;
  }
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
  const fs::path p = tmp() / "Keyed.vexlo";
  ASSERT_TRUE(create_empty_project(p));
  const fs::path film = tmp() / "ten-seconds.mp4";
  run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=640x360:r=30:d=10 -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
      film.string() + "'");
  ASSERT_TRUE(fs::exists(film));
  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  Program program(tmp() / "program.log");
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, film)) << "the media chooser never took the clip";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the import was not journalled";

  // The clip chosen, the playhead 5.5 s in, the key button beside Scale.
  std::string seen;
  click(kKeyedClipX, kKeyedClipY);
  ASSERT_TRUE(side_panel_says("Scale", "selected", seen)) << seen << (keep_png("not-selected"), "");
  ASSERT_NO_FATAL_FAILURE(playhead_to(165, "0:05.500 /"));
  // The clip came fitted to the frame: its scale set to 1 first, then keyed there.
  ASSERT_TRUE(click_text("Scale", "scale-label")) << "no Scale field";
  key("ctrl+a");
  xdo("type --delay 60 1");
  key("Return");
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 2; }, 30s)) << "the scale was not set";
  ASSERT_TRUE(click_text("Scale", "scale-label-key")) << "no Scale field";
  key("Tab Return");
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 3; }, 30s)) << "the key at 5.5 s was not made";

  // 1.5 typed at 9 s and Enter: a second key.
  ASSERT_NO_FATAL_FAILURE(playhead_to(270, "0:09.000 /"));
  ASSERT_TRUE(click_text("Scale", "scale-label-9"));
  key("ctrl+a");
  xdo("type --delay 60 1.5");
  key("Return");
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 4; }, 30s)) << "the typed key was not made";
  keep_png("typed");
  // Ctrl+Z with the focus still in the field: the typed key is taken back.
  key("ctrl+z");
  std::this_thread::sleep_for(2s);
  keep_png("undone");
  json doc = saved(p);
  ASSERT_EQ(keyed_scale_keys(doc).size(), 1u) << keyed_scale_keys(doc).dump();
  EXPECT_EQ(keyed_scale_keys(doc)[0]["timeUs"], 5500000);
  // And Ctrl+Shift+Z from the field puts it back.
  ASSERT_TRUE(click_text("Scale", "scale-label-redo"));
  key("ctrl+shift+z");
  std::this_thread::sleep_for(2s);
  doc = saved(p);
  ASSERT_EQ(keyed_scale_keys(doc).size(), 2u) << keyed_scale_keys(doc).dump();
  EXPECT_EQ(keyed_scale_keys(doc)[1]["timeUs"], 9000000);
  EXPECT_EQ(keyed_scale_keys(doc)[1]["value"], 1.5);

  // What the field reads where the playhead stands, beside the program's
  // own evaluation of the saved document at that time.
  const std::string sequence = doc["activeSequenceId"];
  const auto evaluated = [&](long us) {
    const json frame = json::parse(devtool("nle_evaluate_frame",
        json{{"document", doc}, {"sequenceId", sequence}, {"timeUs", us}, {"quality", "preview"}}.dump()), nullptr, false);
    const json& layers = frame.contains("layers") ? frame["layers"] : frame["frame"]["layers"];
    for (const json& e : layers[0]["effects"])
      if (e["kind"] == "transform") return e["parameters"]["scaleX"].get<double>();
    return std::nan("");
  };
  struct Case {
    int frames;
    const char* clock;
    long us;
    double expected;
  };
  for (const Case& c : {Case{165, "0:05.500 /", 5500000, 1.0}, Case{270, "0:09.000 /", 9000000, 1.5},
                        Case{218, "0:07.266 /", 7266667, std::nan("")}}) {
    ASSERT_NO_FATAL_FAILURE(playhead_to(c.frames, c.clock));
    const std::optional<double> shown = scale_shown(std::string("scale-at-") + std::to_string(c.frames));
    ASSERT_TRUE(shown) << "no Scale read at " << c.clock;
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
