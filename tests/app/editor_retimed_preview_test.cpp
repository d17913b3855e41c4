// A retimed clip's paused frames in the real program under a window
// manager: a twenty-second recording with its frame number burnt in,
// imported, cut at 10 s and its second half slowed to 0.5× (the agent's
// edits, as the editor's own make them), which the compositor refuses and
// the FFmpeg graph draws. The paused preview read from the window at 12, 14
// and 20 s of the sequence holds the export's frame there to 40 dB of
// luma; then the play button plays from 12 s and Space pauses on the way,
// and the exact frame of the paused time replaces the played picture: no mark
// left over it, and the export's frame again.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <functional>
#include <map>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "export_frames.h"
#include "program_agent.h"
#include "editor_window.h"
#include "paused_preview.h"

namespace vexlo::test {
namespace {

using nlohmann::json;
namespace pp = paused_preview;

constexpr int kRetimedFps = 30;
constexpr long long kSlowedCutUs = 10'000'000;
// The sequence times compared, in seconds: inside the slowed half, and at
// its source's last ten seconds' middle and later.
constexpr int kPausedSeconds[] = {12, 14, 20};
// The transport's play button in the 1440×900 window.
constexpr int kPlayX = 546, kPlayY = 535;

class RetimedPreview : public PausedPreviewTest {
 protected:
  RetimedPreview() : PausedPreviewTest("editor-retimed-preview") {}
};

json recording_clips(Bridge& agent) {
  json clips = json::array();
  const json timeline = agent.ask("editor.readTimeline", {{"limit", 200}});
  for (const json& c : timeline["result"]["clips"])
    if (c.value("track", "") == "video-track-1") clips.push_back(c);
  return clips;
}

TEST_F(RetimedPreview, SlowedHalfPausedFramesAreTheExportsAndComeAfterPlaying) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path recording = tmp() / "counter-20s.mp4";
  make_counter_recording(recording, {20, 360, kRetimedFps});
  ASSERT_TRUE(fs::exists(recording));
  std::optional<Program> program;
  Bridge agent;
  std::string seen;
  ASSERT_NO_FATAL_FAILURE(open_on_recording(recording, kRetimedFps, "retimed.log", program, agent, seen));
  ASSERT_TRUE(wait_for([&] { return recording_clips(agent).size() == 1; }, 30s))
      << "the recording was never placed: " << agent.ask("editor.readTimeline", {{"limit", 200}}).dump();
  const std::string clip = recording_clips(agent)[0]["id"].get<std::string>();
  note("the recording is placed");

  const json split = pp::edit(agent, "editor.splitAt", {{"atUs", kSlowedCutUs}, {"clipIds", {clip}}});
  ASSERT_EQ(split["ok"], true) << split.dump();
  json halves;
  ASSERT_TRUE(wait_for([&] { return (halves = recording_clips(agent)).size() == 2; }, 10s)) << halves.dump();
  const json& second = halves[0].value("timelineStartUs", 0LL) == kSlowedCutUs ? halves[0] : halves[1];
  ASSERT_EQ(second.value("timelineStartUs", 0LL), kSlowedCutUs) << halves.dump();
  const json slowed = pp::edit(agent, "editor.applyCommands",
                               {{"commands", {{{"type", "retime"}, {"clipId", second["id"]}, {"speed", 0.5}}}}});
  ASSERT_EQ(slowed["ok"], true) << slowed.dump();
  // The readout's total is the slowed sequence's: ten seconds and twenty.
  ASSERT_TRUE(window_says("/ 00:00:30.000", "slowed", seen)) << seen;
  note("the second half is slowed");

  // Where the picture stands, from a paused frame of the first half.
  agent.ask("playback.seek", {{"timeUs", 5'000'000}});
  std::optional<pp::Box> box;
  ASSERT_TRUE(wait_for([&] { return pp::exact_unmarked(agent) && (box = pp::find_box(d_, editor_, 16.0 / 9.0)); }, 60s))
      << "the preview never showed an exact picture: " << pp::preview_state(agent).dump() << (keep_png("no-picture"), "");
  std::fprintf(stderr, "the picture at %d,%d %dx%d\n", box->x, box->y, box->w, box->h);
  const fs::path film = tmp() / "retimed.mp4";
  std::string failure;
  const std::string route = pp::export_as_dialog(agent, film, *box, failure);
  ASSERT_FALSE(route.empty()) << failure;
  note("exported through " + route);
  std::vector<int> numbers;
  for (int s : kPausedSeconds) numbers.push_back(s * kRetimedFps);
  std::map<int, std::string> exported = pp::luma_frames(film, numbers);

  std::string before = pp::picture_of(d_, editor_, *box);
  for (int s : kPausedSeconds) {
    SCOPED_TRACE(std::to_string(s) + " s");
    const auto asked = std::chrono::steady_clock::now();
    agent.ask("playback.seek", {{"timeUs", s * 1'000'000LL}});
    const std::string shown = pp::exact_picture(agent, d_, editor_, *box, before, 30s);
    keep_png("paused-" + std::to_string(s) + "s");
    ASSERT_FALSE(shown.empty()) << "the exact frame never came: " << pp::preview_state(agent).dump();
    const double db = pp::luma_db(shown, exported[s * kRetimedFps]);
    std::fprintf(stderr, "%d s: exact in %.2f s, luma PSNR %.1f dB against the export\n", s,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), db);
    pp::keep_rgb(shown, box->w, box->h, kept("preview-" + std::to_string(s) + "s.png"));
    EXPECT_GE(db, 40.0);
    before = shown;
  }

  // Played from 12 s, and paused a second and a half later: the played
  // picture is replaced by the exact frame of the time it paused at.
  agent.ask("playback.seek", {{"timeUs", 12'000'000}});
  before = pp::exact_picture(agent, d_, editor_, *box, before, 30s);
  ASSERT_FALSE(before.empty()) << "the exact frame at 12 s never came back";
  click(kPlayX, kPlayY);
  ASSERT_TRUE(wait_for([&] { return pp::preview_state(agent).value("playing", false); }, 10s)) << "the play button did not play";
  std::this_thread::sleep_for(1500ms);
  keep_png("playing");
  // The button has the keyboard now: Space presses it again.
  key("space");
  ASSERT_TRUE(wait_for([&] { return !pp::preview_state(agent).value("playing", true); }, 10s)) << "Space did not pause";
  const long long paused_us = pp::preview_state(agent).value("playheadUs", 0LL);
  ASSERT_GT(paused_us, 12'000'000) << "playing moved nothing";
  const int n = pp::frame_at(paused_us, kRetimedFps);
  exported = pp::luma_frames(film, {n});
  const std::string shown = pp::exact_picture(agent, d_, editor_, *box, "", 30s,
                                              [&](const std::string& rgb) { return pp::luma_db(rgb, exported[n]) >= 40.0; });
  keep_png("paused-after-playing");
  ASSERT_FALSE(shown.empty()) << "after playing, the exact frame never replaced the played one: "
                              << pp::preview_state(agent).dump();
  const std::string words = region_text(box->x, box->y, box->w, box->h, "paused-after-playing-words");
  EXPECT_EQ(words.find("Simplified"), std::string::npos) << words;
  const double db = pp::luma_db(shown, exported[n]);
  std::fprintf(stderr, "paused at %.3f s after playing (frame %d): luma PSNR %.1f dB against the export\n", paused_us / 1e6, n, db);
  pp::keep_rgb(shown, box->w, box->h, kept("preview-after-playing.png"));
  EXPECT_GE(db, 40.0);
}

}  // namespace
}  // namespace vexlo::test
