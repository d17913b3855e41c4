// The timeline editor's inspector, track list and tools in the real
// program, driven with xdotool as a person would, on a ten-second 1080p
// recording with a frame counter: a gradient background card with padding,
// corner radius, shadow and a border; a zoom keyed from 1.0 at 2 s to 1.6 at
// 4 s; a cut at 5 s with a cross-dissolve across it; the second clip at 2×;
// the sound track muted; a text overlay typed, sized and placed with a click
// on the preview. Every edit is one journal line; the program is killed
// hard, and the next start, saved with Ctrl+S, writes a project file that
// holds each of them. The export carries the text and plays the second clip
// twice as fast; its dialog says in a sentence that the transition sends it
// to the processor route, the route's own words under Details. Recording and sequence run at 8 frames a second, the
// least rate at which every time the edits and checks name is a whole frame
// and the second clip's half-second fade has frames inside it (it is four
// frames long): the title card's four renders and the export,
// most of the test's processor time, have little more than a quarter of the
// frames to make that they would at 30.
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
#include "editor_edits_run.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

class EditorTimelineEdits : public EditsRun {
 protected:
  static constexpr int kFps = 8;
  EditorTimelineEdits() : EditsRun("editor-timeline-edits", {.fps = kFps}) {}
  ::testing::AssertionResult edit_by_agent(AgentEdits& agent, const json& ui);
};

TEST_F(EditorTimelineEdits, EffectsKeyframesTransitionSpeedTracksTextSurviveKillAndExport) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  p_ = tmp() / "Film.vexlo";
  ASSERT_TRUE(create_empty_project(p_, 1920, 1080, kFps));
  json doc;
  ASSERT_NO_FATAL_FAILURE(edit_kill_and_save(counter_steps(), doc));
  const json keys = json::array({{{"easing", nullptr}, {"interpolation", "linear"}, {"timeUs", 2000000}, {"value", 1}},
                                 {{"easing", nullptr}, {"interpolation", "linear"}, {"timeUs", 4000000}, {"value", 1.6}},
                                 // The cut at 5 s keeps the curve's value there on the first half.
                                 {{"easing", nullptr}, {"interpolation", "linear"}, {"timeUs", 5000000}, {"value", 1.6}}});
  ASSERT_NO_FATAL_FAILURE(check_fields(doc, "video-track-1", "audio-track-1", keys, 2500000));
  ASSERT_NO_FATAL_FAILURE(export_and_read(tmp() / "edited.mp4", kFps, true));
  // The text over the video at 1 s is the first thing the fast route
  // refuses (the transition comes at 5 s): the dialog names it in one
  // sentence ("This project has text over the video, …", whose words the
  // recogniser may run together), with the route's own refusal folded under
  // Details. Read in the dialog alone: the preview beside it marks its own
  // simplification.
  std::string seen;
  // Read in two halves: the recogniser reads this dialog's "video" as
  // "vidleo" at the size the dialog now lays it out.
  EXPECT_TRUE(comes_to_say([&] { return region_text(480, 100, 480, 720, "export-dialog"); },
                           "This project has text over the", seen))
      << seen;
  EXPECT_NE(seen.find(", so it exports on the processor route"), std::string::npos) << seen;
  keep_png("export-why");
  for (const char* internal : {"D3D11", "VEXLO", "FrameScene", "Vulkan", "d3d11", "libx264", "compatible-"})
    EXPECT_EQ(seen.find(internal), std::string::npos) << internal << " shown outside Details: " << seen;
  ASSERT_TRUE(click_text("Details", "export-details-closed"));
  EXPECT_TRUE(comes_to_say([&] { return region_text(480, 100, 480, 720, "export-dialog"); },
                           "this project is not eligible", seen))
      << seen;
  keep_png("export-details");

  // The agent's edits on a second project; leaving it for the first saves it.
  // A document of its own: two open packages never share one.
  const fs::path second = tmp() / "Agent.vexlo";
  std::string agent_montage = empty_montage(1920, 1080, kFps);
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
  note("the agent's edits made");
  std::ifstream by_agent(second / "project.json");
  const json agent_doc = json::parse(by_agent, nullptr, false);
  // What differs, as the JSON patch from the UI's document to the agent's.
  EXPECT_EQ(json::diff(comparable(doc, p_.string()), comparable(agent_doc, second.string())), json::array());
}

// The same edits through the agent bridge, on a second project: what the UI
// chose by a click (the text's place) is taken from the UI's document.
::testing::AssertionResult EditorTimelineEdits::edit_by_agent(AgentEdits& agent, const json& ui) {
  if (auto r = agent.ask("media.import", {{"paths", {recording_.string()}}}); !r) return r;
  const json first = agent.clips();
  std::string a, audio;
  for (const json& c : first) (c["track"] == "video-track-1" ? a : audio) = c["id"].get<std::string>();
  if (auto r = agent.commands({{{"type", "addEffect"}, {"clipId", a}, {"kind", "background"}}}); !r) return r;
  const std::string bg = agent.effect_id(a, 0);
  for (const json& values : {json{{"backgroundType", "gradient"}}, json{{"gradientStart", "#ff3366"}}, json{{"padding", 0.1}},
                             json{{"radius", 40}}, json{{"shadow", 80}}, json{{"borderEnabled", true}}})
    if (auto r = agent.set_effect(a, bg, values); !r) return r;
  if (auto r = agent.commands({{{"type", "addEffect"}, {"clipId", a}, {"kind", "zoom"}}}); !r) return r;
  const std::string zoom = agent.effect_id(a, 1);
  for (const auto& [at, v] : {std::pair{2000000, 1.0}, std::pair{4000000, 1.6}})
    if (auto r = agent.commands({{{"type", "setKeyframe"}, {"clipId", a}, {"effectId", zoom}, {"property", "scale"}, {"timeUs", at}, {"value", v}}});
        !r)
      return r;
  return agent.cut_and_overlays("video-track-1", "audio-track-1", a, ui["tracks"]["overlay-track-1"]["clips"][0]);
}

}  // namespace
}  // namespace vexlo::test
