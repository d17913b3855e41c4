// The timeline editor's inspector, track list and tools in the real
// program, driven with xdotool as a person would, on a ten-second 1080p
// recording with a frame counter: a gradient background card with padding,
// corner radius, shadow and a border; a zoom keyed from 1.0 at 2 s to 1.6 at
// 4 s; a cut at 5 s with a cross-dissolve across it; the second clip at 2×;
// the sound track muted; a text overlay typed, sized and placed with a click
// on the preview. Every edit is one journal line; the program is killed
// hard, and the next start, saved with Ctrl+S, writes a project file that
// holds each of them. The export carries the text and plays the second clip
// twice as fast.
//
// A title-card motion template is placed from the track list and its title
// typed in the inspector; the export shows the new title. The export's
// frames are read back as pixels too: the frame counter's box is 1.6 times
// as tall at 4 s as at 2 s, and the dissolve's two fades each pass through
// a half mix of the picture and the sequence's black backdrop, which alone
// shows at the cut between them.
//
// The page is never waited for by the clock: the test counts the lines of
// the package's recovery journal after each edit.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "export_frames.h"
#include "program_agent.h"
#include "agent_timeline_edits.h"
#include "editor_window.h"
#include "editor_timeline_steps.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

class EditorTimelineEdits : public TimelineEditsWindow {
 protected:
  EditorTimelineEdits() : TimelineEditsWindow("editor-timeline-edits") {}
  void check_pixels(const fs::path& film);
  ::testing::AssertionResult edit_by_agent(AgentEdits& agent, const json& ui);
};

const json& track_of(const json& doc, const std::string& id) { return doc["tracks"][id]; }

TEST_F(EditorTimelineEdits, EffectsKeyframesTransitionSpeedTracksTextSurviveKillAndExport) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  p_ = tmp() / "Film.vexlo";
  const std::string created = devtool("nle_create_project", std::string(R"({"projectPath":")") + p_.string() +
                                                                R"(","document":)" + kEmptyMontage + "}");
  ASSERT_NE(created.find("\"projectPath\""), std::string::npos) << created;
  setenv("VEXLO_NLE_PROJECT", p_.c_str(), 1);
  {
    Program program(tmp() / "edits.log");
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(editor_shown()) << "the editor window never showed";
    ASSERT_TRUE(edit_everything());
    keep_png("edited");
    program.kill_hard();
  }
  // The second start takes the agent too, for the same edits made by it.
  setenv("VEXLO_AGENT_BRIDGE", "1", 1);
  Program again(tmp() / "again.log");
  unsetenv("VEXLO_NLE_PROJECT");
  unsetenv("VEXLO_AGENT_BRIDGE");
  ASSERT_TRUE(editor_shown()) << "the editor window never showed again";
  const long revision = journal_lines(p_);
  ASSERT_EQ(revision, 21);
  ASSERT_TRUE(wait_for(
      [&] {
        click(kBin);
        key("ctrl+s");
        std::ifstream in(p_ / "project.json");
        const json doc = json::parse(in, nullptr, false);
        return doc.is_object() && doc["revision"] == revision;
      },
      60s))
      << "Ctrl+S did not save the recovered edits";
  std::ifstream in(p_ / "project.json");
  const json doc = json::parse(in);
  const json& video = track_of(doc, "video-track-1")["clips"];
  ASSERT_EQ(video.size(), 2u);
  const json& background = video[0]["effects"][0];
  EXPECT_EQ(background["kind"], "background");
  EXPECT_EQ(background["parameters"]["backgroundType"], "gradient");
  EXPECT_EQ(background["parameters"]["gradientStart"], "#ff3366");
  EXPECT_EQ(background["parameters"]["padding"], 0.1);
  EXPECT_EQ(background["parameters"]["radius"], 40);
  EXPECT_EQ(background["parameters"]["shadow"], 80);
  EXPECT_EQ(background["parameters"]["borderEnabled"], true);
  const json& zoom = video[0]["effects"][1];
  EXPECT_EQ(zoom["kind"], "zoom");
  const json keys = json::array({{{"easing", nullptr}, {"interpolation", "linear"}, {"timeUs", 2000000}, {"value", 1}},
                                 {{"easing", nullptr}, {"interpolation", "linear"}, {"timeUs", 4000000}, {"value", 1.6}}});
  EXPECT_EQ(zoom["keyframes"][0]["property"], "scale");
  EXPECT_EQ(zoom["keyframes"][0]["keyframes"], keys);
  EXPECT_EQ(video[0]["transitionOut"]["kind"], "cross-dissolve");
  EXPECT_EQ(video[1]["transitionIn"]["kind"], "cross-dissolve");
  EXPECT_EQ(video[0]["transitionOut"]["durationUs"], 500000);
  EXPECT_EQ(video[1]["transitionIn"]["durationUs"], 250000);
  EXPECT_EQ(video[1]["speed"], 2);
  EXPECT_EQ(video[1]["durationUs"], 2500000);
  EXPECT_EQ(track_of(doc, "audio-track-1")["muted"], true);
  const json& text = track_of(doc, "overlay-track-1")["clips"][0]["effects"][0]["parameters"];
  EXPECT_EQ(text["role"], "textOverlay");
  EXPECT_EQ(text["text"], "Hello Vexlo");
  EXPECT_EQ(text["fontSize"], 120);
  EXPECT_LT(text["y"].get<double>(), 0.3);
  const json& motion_clip = track_of(doc, doc["sequences"]["sequence-1"]["trackIds"][0])["clips"][0];
  EXPECT_EQ(motion_clip["timelineStartUs"], 7500000);
  const json& motion = doc["assets"][motion_clip["assetId"].get<std::string>()]["motion"];
  EXPECT_EQ(motion["templateId"], "title-card");
  EXPECT_EQ(motion["params"], json({{"title", "Second Chapter"}}));

  // The export draws the text and plays the second clip twice as fast: six
  // seconds in is one second into it, two of the recording's, frame 210.
  const fs::path out = tmp() / "edited.mp4";
  ASSERT_TRUE(answer_chooser(
      [&] {
        click(kExportBar);
        std::this_thread::sleep_for(500ms);
        click(kChoose);
      },
      out));
  click(kExportGo);
  // Beside a whole suite's windows and exports on a small machine the
  // export's eleven seconds of 1080p take minutes; the test's own limit is
  // 1500 s.
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 900s)) << "the export never finished";
  const auto frame_text = [&](const std::string& at) {
    const fs::path frame = tmp() / ("frame-" + at + ".png");
    run("ffmpeg -v error -y -ss " + at + " -i '" + out.string() + "' -frames:v 1 '" + frame.string() + "'");
    return run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo-ocr '" + frame.string() + "' 2>/dev/null");
  };
  const std::string early = frame_text("1.5");
  EXPECT_NE(early.find("Hello Vexlo"), std::string::npos) << early;
  const std::string late = frame_text("6");
  EXPECT_NE(("\n" + late).find("\n210\n"), std::string::npos) << late;
  const std::string title = frame_text("9");
  EXPECT_NE(title.find("Second Chapter"), std::string::npos) << title;
  check_pixels(out);

  // The agent's edits on a second project; leaving it for the first saves it.
  // A document of its own: two open packages never share one.
  const fs::path second = tmp() / "Agent.vexlo";
  std::string agent_montage = kEmptyMontage;
  agent_montage.replace(agent_montage.find("montage-saved"), 13, "montage-agent");
  ASSERT_NE(devtool("nle_create_project", json{{"projectPath", second.string()}, {"document", json::parse(agent_montage)}}.dump())
                .find("\"projectPath\""),
            std::string::npos);
  Bridge bridge;
  ASSERT_TRUE(bridge.connect_from_session_file()) << "no agent bridge";
  AgentEdits agent(bridge);
  ASSERT_TRUE(agent.open(second.string()));
  ASSERT_TRUE(edit_by_agent(agent, doc));
  ASSERT_TRUE(agent.open(p_.string()));
  std::ifstream by_agent(second / "project.json");
  const json agent_doc = json::parse(by_agent, nullptr, false);
  // What differs, as the JSON patch from the UI's document to the agent's.
  EXPECT_EQ(json::diff(comparable(doc, p_.string()), comparable(agent_doc, second.string())), json::array());
}

// The same edits through the agent bridge, on a second project: what the UI
// chose by a click (the text's place) is taken from the UI's document.
::testing::AssertionResult EditorTimelineEdits::edit_by_agent(AgentEdits& agent, const json& ui) {
  json done;
  if (auto r = agent.ask("media.import", {{"paths", {recording_.string()}}}); !r) return r;
  const json first = agent.clips();
  std::string a, audio;
  for (const json& c : first) (c["track"] == "video-track-1" ? a : audio) = c["id"].get<std::string>();
  const auto effect_id = [&](const std::string& clip, int at) {
    json view;
    agent.ask("editor.readClip", {{"clipId", clip}}, &view);
    return view["effects"][at]["id"].get<std::string>();
  };
  const auto set = [&](const std::string& clip, const std::string& effect, json values) {
    return agent.commands({{{"type", "setEffect"}, {"clipId", clip}, {"effectId", effect}, {"parameters", values}}});
  };
  if (auto r = agent.commands({{{"type", "addEffect"}, {"clipId", a}, {"kind", "background"}}}); !r) return r;
  const std::string bg = effect_id(a, 0);
  for (const json& values : {json{{"backgroundType", "gradient"}}, json{{"gradientStart", "#ff3366"}}, json{{"padding", 0.1}},
                             json{{"radius", 40}}, json{{"shadow", 80}}, json{{"borderEnabled", true}}})
    if (auto r = set(a, bg, values); !r) return r;
  if (auto r = agent.commands({{{"type", "addEffect"}, {"clipId", a}, {"kind", "zoom"}}}); !r) return r;
  const std::string zoom = effect_id(a, 1);
  for (const auto& [at, v] : {std::pair{2000000, 1.0}, std::pair{4000000, 1.6}})
    if (auto r = agent.commands({{{"type", "setKeyframe"}, {"clipId", a}, {"effectId", zoom}, {"property", "scale"}, {"timeUs", at}, {"value", v}}});
        !r)
      return r;
  if (auto r = agent.edit("editor.splitAt", {{"atUs", 5000000}}); !r) return r;
  std::string b;
  for (const json& c : agent.clips())
    if (c["track"] == "video-track-1" && c["timelineStartUs"] == 5000000) b = c["id"].get<std::string>();
  if (auto r = agent.commands({{{"type", "setTransition"}, {"clipId", a}, {"kind", "cross-dissolve"}, {"durationUs", 500000}},
                               {{"type", "retime"}, {"clipId", b}, {"speed", 2}},
                               {{"type", "setTrack"}, {"trackId", "audio-track-1"}, {"flag", "muted"}, {"value", true}}});
      !r)
    return r;
  const json& ui_text = ui["tracks"]["overlay-track-1"]["clips"][0];
  if (auto r = agent.commands({{{"type", "addText"}, {"atUs", 1000000}, {"text", ui_text["name"]}}}); !r) return r;
  std::string text;
  for (const json& c : agent.clips())
    if (c["track"] == "overlay-track-1") text = c["id"].get<std::string>();
  const json& look = ui_text["effects"][0]["parameters"];
  for (const json& values : {json{{"text", "Hello Vexlo"}}, json{{"fontSize", 120}}, json{{"x", look["x"]}, {"y", look["y"]}}})
    if (auto r = set(text, effect_id(text, 0), values); !r) return r;
  json made;
  if (auto r = agent.edit("motion.create", {{"templateId", "title-card"}}, &made); !r) return r;
  if (auto r = agent.edit("motion.place", {{"assetId", made["assetId"]}, {"atUs", 7500000}}); !r) return r;
  return agent.edit("motion.updateParams", {{"assetId", made["assetId"]}, {"params", {{"title", "Second Chapter"}}}});
}

// The zoom keyed from 1.0 at 2 s to 1.6 at 4 s scales the counter's box by
// 1.6; the cut at 5 s carries a dissolve of 0.5 s on each side, each clip's
// own fade of its opacity.
void EditorTimelineEdits::check_pixels(const fs::path& film) {
  constexpr int w = 960, h = 540;
  const int at_two = counter_box_rows(rgb_frame(film, 60, w, h), w, h);
  const int at_four = counter_box_rows(rgb_frame(film, 120, w, h), w, h);
  ASSERT_GT(at_two, 0) << "no counter box at 2 s";
  EXPECT_NEAR(static_cast<double>(at_four) / at_two, 1.6, 0.06) << at_two << " rows at 2 s, " << at_four << " at 4 s";
  // Each clip fades over the backdrop the background card draws (the second
  // clip took the first's effects at the cut): the first over its last half
  // second, the second, played twice as fast, over its first quarter. The
  // first is half gone at 4.73 s, the second half there at 5.13 s, and the
  // cut at 5 s between the two fades shows the backdrop alone.
  const auto frame = [&](int n) { return rgb_frame(film, n, w, h); };
  const std::vector<std::uint8_t> backdrop = frame(150), a_full = frame(132), b_full = frame(168);
  EXPECT_EQ(green_pixels(backdrop), 0) << "the cut shows a picture";
  ASSERT_GT(green_pixels(a_full), 1000);
  ASSERT_GT(green_pixels(b_full), 1000);
  const double a_half = picture_share(a_full, frame(142), backdrop), b_half = picture_share(b_full, frame(154), backdrop);
  std::printf("counter box: %d rows at 2 s, %d at 4 s; shares: %.3f at frame 142, %.3f at frame 154\n", at_two, at_four,
              a_half, b_half);
  EXPECT_NEAR(a_half, (5.0 - 142 / 30.0) / 0.5, 0.12) << "the first clip's share at frame 142";
  EXPECT_NEAR(b_half, (154 / 30.0 - 5.0) / 0.25, 0.12) << "the second clip's share at frame 154";
}

}  // namespace
}  // namespace vexlo::test
