// The timeline edits on a presentation recording made by the real program:
// the screen shows a still of the counter recording (colour bars around a
// black box with white digits), Ctrl+Alt+P records an area of it for some
// ten and a half seconds, and the package the recorder publishes beside the video,
// whose clip carries the presentation's background card, zoom, cursor and
// clicks already, is opened in the editor. There a person changes the card
// (gradient start, padding, radius, shadow, border), keys the zoom from 1.0
// at 2 s to 1.6 at 4 s, cuts at 5 s with a cross-dissolve, sets the second
// clip to 2×, mutes the video track (the recording has no sound), types a
// text overlay and places a title card with its title, every edit one
// journal line. The program is killed hard; the next start saves the edits
// with Ctrl+S, the export shows them (the box 1.6 times as tall at 4 s, the
// text and title read back, the dissolve's half mixes), and the same edits
// made by the agent bridge on a copy of the untouched package give the same
// document, field for field.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include "screen_still.h"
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
#include "presentation_keys.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// The recorded area of the 1920×1080 screen.
constexpr int kAreaX = 160, kAreaY = 90, kAreaW = 1600, kAreaH = 900;
// A presentation clip's inspector: with the side panel six wheel clicks
// from its start, the background card's fields; eight, the zoom's scale
// (below the card's border fields).
constexpr Point kCardStart{1386, 186}, kCardPadding{1346, 301}, kCardRadius{1346, 339}, kCardShadow{1346, 378};
constexpr Point kCardBorder{1189, 407}, kZoomKey{1412, 385}, kZoomScale{1346, 385};
// The track list: the video track's mute with no track above it, and the
// templates below the overlay, video and telemetry tracks.
constexpr Point kMuteVideo{1226, 142}, kTemplatesBelowFour{1254, 383}, kPlaceBelowFour{1384, 383};

class EditorPresentationEdits : public EditsRun {
 protected:
  // The counter recording is only the screen's still (its first frame): the
  // edits are made on the presentation recorded from it.
  EditorPresentationEdits() : EditsRun("editor-presentation-edits", {.seconds = 1}) {}
  void TearDown() override {
    if (pattern_) XDestroyWindow(d_, pattern_);
    EditsRun::TearDown();
  }

  void show_pattern();
  std::optional<fs::path> record_presentation();
  Steps presentation_steps(int fps);
  ::testing::AssertionResult edit_by_agent(AgentEdits& agent, const json& ui, const std::string& n);

  ::Window pattern_ = 0;
};

// A window over the whole screen, beneath every other, showing the counter
// recording's first frame.
void EditorPresentationEdits::show_pattern() {
  pattern_ = show_still_under_windows(
      d_, run("ffmpeg -v error -i '" + recording_.string() + "' -frames:v 1 -f rawvideo -pix_fmt bgra - 2>/dev/null"),
      1920, 1080);
  ASSERT_NE(pattern_, 0u);
}

// Ctrl+Alt+P, a drag over the area, some ten and a half seconds,
// Ctrl+Alt+S: the package the recorder leaves beside the video. The
// edits need a little over ten: the second clip, from 5 s at 2×, has to
// reach past the title card's place at 7.5 s; every second more was a
// second more to record, proxy, copy light and export.
std::optional<fs::path> EditorPresentationEdits::record_presentation() {
  namespace keys = presentation_keys;
  // No editor over the recorded screen; it opens on the package after.
  unsetenv("VEXLO_OPEN_NLE");
  struct Reopen {
    ~Reopen() { setenv("VEXLO_OPEN_NLE", "1", 1); }
  } reopen;
  note("the program starts");
  Program program(tmp() / "recording.log");
  if (!program.ok() || !keys::overlay_ready(d_) ||
      !keys::take_area(d_, {kAreaX, kAreaY, kAreaX + kAreaW, kAreaY + kAreaH}, 500ms) || !keys::recording(d_))
    return std::nullopt;
  note("recording");
  std::this_thread::sleep_for(10500ms);
  keys::stop(d_);
  const std::optional<fs::path> package = keys::published_package(60s);
  note(package ? "the package is published" : "no package");
  return package;
}

TimelineEditsWindow::Steps EditorPresentationEdits::presentation_steps(int fps) {
  const EditsLayout layout{fps,
                           [this] { to_start(), scroll(5, 6); },
                           kCardStart,
                           kCardPadding,
                           kCardRadius,
                           kCardShadow,
                           kCardBorder,
                           [this] { to_start(), scroll(5, 8); },
                           kZoomKey,
                           kZoomScale,
                           "mute the video track",
                           kMuteVideo,
                           presses("Right", fps * 13 / 2),
                           kTemplatesBelowFour,
                           kPlaceBelowFour};
  Steps steps = card_steps(layout);
  for (auto& s : keyed_and_placed_steps(layout)) steps.push_back(std::move(s));
  return steps;
}

TEST_F(EditorPresentationEdits, EveryEditOnARecordedPresentationSurvivesKillMatchesTheAgentAndExports) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ASSERT_NO_FATAL_FAILURE(show_pattern());
  // English for the OCR engine; no sound server on the machine. Thirty
  // frames a second, not the default sixty: the edits and their checks
  // follow the recording's rate, and at half of it the recording, its
  // proxy, the preview and the export each have half the frames to make.
  ASSERT_TRUE(save_recording_settings("en", false, 30));

  const std::optional<fs::path> recorded = record_presentation();
  ASSERT_TRUE(recorded) << "no presentation package was published";
  p_ = *recorded;
  // The recorder records at thirty or sixty frames a second only; the
  // sequence it publishes takes the recording's rate, but the rate the
  // edits are made, previewed, rendered (the title card's master and
  // preview) and exported at is the sequence's own, and nothing here is
  // about it. At eight, the least rate at which every time the edits and
  // checks name is a whole frame and the second clip's half-second fade
  // has frames inside it (it is four frames long), each of those has
  // little more than a quarter of the frames to make; the recording itself
  // stays at thirty, and the edits and their checks follow the sequence's
  // rate.
  {
    std::ifstream published(p_ / "project.json");
    json document = json::parse(published);
    published.close();
    for (json& sequence : document["sequences"]) sequence["frameRate"] = {{"denominator", 1}, {"numerator", 8}};
    std::ofstream(p_ / "project.json", std::ios::trunc) << document.dump();
  }
  // The agent edits a copy of the package as it was before the edits.
  // A document of its own: two open packages never share one.
  const fs::path second = tmp() / "Agent.vexlo";
  fs::copy(p_, second, fs::copy_options::recursive);
  std::ifstream first_in(p_ / "project.json");
  const json first = json::parse(first_in);
  // Its owned media are its own folder's, under its own path.
  std::string copied = first.dump();
  for (auto at = copied.find(p_.string()); at != std::string::npos; at = copied.find(p_.string(), at))
    copied.replace(at, p_.string().size(), second.string());
  json agent_first = json::parse(copied);
  agent_first["id"] = "recording-agent";
  std::ofstream(second / "project.json", std::ios::trunc) << agent_first.dump();
  const std::string n = first["id"].get<std::string>().substr(std::string("recording-").size());
  const json& sequence = first["sequences"]["sequence-" + n];
  const int fps = sequence["frameRate"]["numerator"].get<int>() / sequence["frameRate"]["denominator"].get<int>();
  const std::string video = "video-track-" + n;
  const long recorded_us = first["tracks"][video]["clips"][0]["durationUs"].get<long>();
  ASSERT_GT(recorded_us, 10000000) << "the recording is too short for the edits";

  json doc;
  ASSERT_NO_FATAL_FAILURE(edit_kill_and_save(presentation_steps(fps), doc));
  // The import keyed the scale at 0 with an eased curve; keys added after
  // it take its interpolation.
  json keys = first["tracks"][video]["clips"][0]["effects"][1]["keyframes"][0]["keyframes"];
  ASSERT_EQ(keys.size(), 1u);
  keys.push_back({{"easing", nullptr}, {"interpolation", "bezier"}, {"timeUs", 2000000}, {"value", 1}});
  keys.push_back({{"easing", nullptr}, {"interpolation", "bezier"}, {"timeUs", 4000000}, {"value", 1.6}});
  // The cut at 5 s keeps the curve's value there on the first half.
  keys.push_back({{"easing", nullptr}, {"interpolation", "bezier"}, {"timeUs", 5000000}, {"value", 1.6}});
  // The cut lands on the frame at 5 s and the speed halves what follows
  // it to the microsecond: 50 ms, under a frame at this rate, holds it.
  ASSERT_NO_FATAL_FAILURE(check_fields(doc, video, video, keys, (recorded_us - 5000000) / 2, 50000));
  EXPECT_EQ(doc["tracks"][video]["clips"][0]["effects"][2]["kind"], "cursor");
  ASSERT_NO_FATAL_FAILURE(export_and_read(tmp() / "edited.mp4", fps, false));

  Bridge bridge;
  ASSERT_TRUE(bridge.connect_from_session_file()) << "no agent bridge";
  AgentEdits agent(bridge);
  ASSERT_TRUE(agent.open(second.string()));
  ASSERT_TRUE(edit_by_agent(agent, doc, n));
  ASSERT_TRUE(agent.open(p_.string()));
  note("the agent's edits made");
  std::ifstream by_agent(second / "project.json");
  const json agent_doc = json::parse(by_agent, nullptr, false);
  EXPECT_EQ(json::diff(comparable(doc, p_.string()), comparable(agent_doc, second.string())), json::array());
}

// The same edits through the agent bridge: the card's fields and the zoom's
// keys on the effects the recording's clip came with, then the rest.
::testing::AssertionResult EditorPresentationEdits::edit_by_agent(AgentEdits& agent, const json& ui, const std::string& n) {
  const std::string video = "video-track-" + n;
  std::string a;
  for (const json& c : agent.clips())
    if (c["track"] == video) a = c["id"].get<std::string>();
  const std::string card = agent.effect_id(a, 0), zoom = agent.effect_id(a, 1);
  for (const json& values : {json{{"gradientStart", "#ff3366"}}, json{{"padding", 0.1}}, json{{"radius", 40}},
                             json{{"shadow", 80}}, json{{"borderEnabled", true}}})
    if (auto r = agent.set_effect(a, card, values); !r) return r;
  for (const auto& [at, v] : {std::pair{2000000, 1.0}, std::pair{4000000, 1.6}})
    if (auto r = agent.commands({{{"type", "setKeyframe"}, {"clipId", a}, {"effectId", zoom}, {"property", "scale"}, {"timeUs", at}, {"value", v}}});
        !r)
      return r;
  return agent.cut_and_overlays(video, video, a, ui["tracks"]["overlay-track-1"]["clips"][0]);
}

}  // namespace
}  // namespace vexlo::test
