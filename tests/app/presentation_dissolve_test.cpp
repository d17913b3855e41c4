// A cross-dissolve on a presentation recording the real program made, in
// the editor opened through the Gallery, made and undone as a person does
// with xdotool: the recording cut at 2 s, Transition to next set to
// Cross-dissolve on the first clip. The timeline draws the dissolve after
// the cut (where the export mixes the two pictures), the export's card
// shadow never darkens beyond the clips' own, and Ripple delete of the
// second clip leaves the first with no transition out.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "export_frames.h"
#include "program_agent.h"
#include "editor_window.h"
#include "editor_timeline_steps.h"
#include "presentation_recording.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// The timeline's scale as the editor opens (pixels a second), the row
// inside the video lane where its clips are drawn, the tool bar's Ripple
// delete and the side panel's middle (for the wheel).
constexpr int kPixelsPerSecond = 80, kLaneRow = 645;
constexpr Point kRippleDelete{372, 580}, kPanel{1290, 303};

class PresentationDissolve : public PresentationRecordingRun {
 protected:
  PresentationDissolve() : PresentationRecordingRun("presentation-dissolve") {}

  // The document as Ctrl+S saves it once it holds every edit made (a save
  // starts the journal anew: the saved revision counts the edits).
  json saved() {
    json doc;
    wait_for(
        [&] {
          click(kBin.x, kBin.y);
          key("ctrl+s");
          std::ifstream in(*package_ / "project.json");
          doc = json::parse(in, nullptr, false);
          return doc.is_object() && doc["revision"].is_number() && doc["revision"].get<long>() >= revision_ + edits_;
        },
        60s);
    return doc;
  }
  long revision() {
    std::ifstream in(*package_ / "project.json");
    const json doc = json::parse(in, nullptr, false);
    return doc.is_object() && doc["revision"].is_number() ? doc["revision"].get<long>() : 0;
  }
  // One edit of the person's, seen as a new line of the journal.
  bool edit(const std::function<void()>& act) {
    const int before = journal_lines(*package_);
    act();
    ++edits_;
    return wait_for([&] { return journal_lines(*package_) > before; }, 60s);
  }
  long revision_ = 0, edits_ = 0;
  json video_clips(const json& doc) {
    for (const auto& [id, track] : doc["tracks"].items())
      if (track["kind"] == "video" && !track["clips"].empty()) return track["clips"];
    return json::array();
  }
  // The columns of the video lane's row drawn in the accent colour (the
  // clips' and the transitions' edges), in the window's pixels.
  std::vector<int> accent_columns() {
    std::vector<int> columns;
    const std::optional<Grab> row = grab_window(d_, editor_, 0, kLaneRow, 1440, 1);
    if (!row) return columns;
    for (int x = 0; x < row->width; ++x) {
      const unsigned char* p = &row->rgb[static_cast<std::size_t>(x) * 3];
      if (p[2] > p[0] + 60 && p[2] > p[1] + 40) columns.push_back(x);
    }
    return columns;
  }
};

// The mean luma of a band of rows just below the export's card (at 960×540),
// across its middle: its shadow.
double shadow_luma(const std::vector<std::uint8_t>& rgb) {
  double sum = 0;
  int n = 0;
  for (int y = 521; y < 528; ++y)
    for (int x = 300; x < 660; ++x, ++n) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * 960 + x) * 3];
      sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
  return n ? sum / n : 0;
}

TEST_F(PresentationDissolve, DrawnWhereTheExportMixesWithOneShadowAndRippleDeleteLeavesNoHalf) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ASSERT_NO_FATAL_FAILURE(show_desktop_picture());
  ASSERT_NO_FATAL_FAILURE(prepare_settings());
  ASSERT_NO_FATAL_FAILURE(record({300, 200}, 1.0, {{500, 400}, {1400, 750}, {900, 300}, {700, 600}}));
  ASSERT_NO_FATAL_FAILURE(open_from_gallery());

  // The playhead to 2 s (the sequence runs at the recording's sixty
  // frames a second), and the cut there.
  revision_ = revision();
  click(kBin.x, kBin.y);
  key("Home");
  key(presses("Right", 120));
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(edit([&] { key("s"); })) << "the cut was not made";
  std::this_thread::sleep_for(1s);
  // The first clip's Transition to next: Cross-dissolve.
  click(kPixelsPerSecond, 655);
  std::this_thread::sleep_for(1s);
  xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(kPanel.x) + " " + std::to_string(kPanel.y));
  for (int i = 0; i < 30; ++i) xdo("click 4");
  click(kNextTransition.x, kNextTransition.y);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(edit([&] { click(kDissolve.x, kDissolve.y); })) << "the cross-dissolve was not set";
  std::this_thread::sleep_for(2s);
  keep_png("dissolve");
  const json doc = saved();
  const json clips = video_clips(doc);
  ASSERT_EQ(clips.size(), 2u) << doc.dump();
  ASSERT_EQ(clips[0]["transitionOut"]["kind"], "cross-dissolve");
  ASSERT_EQ(clips[1]["transitionIn"]["kind"], "cross-dissolve");
  const long cut_us = clips[1]["timelineStartUs"].get<long>();
  const long dissolve_us = clips[1]["transitionIn"]["durationUs"].get<long>();
  note("cut at " + std::to_string(cut_us) + " us, dissolve " + std::to_string(dissolve_us) + " us");

  // The timeline's marks: the dissolve's edges at the cut and at the end
  // of the incoming fade, none before the cut (where nothing mixes).
  const auto x_of = [](long us) { return static_cast<int>(us * kPixelsPerSecond / 1000000); };
  const std::vector<int> columns = accent_columns();
  const auto marked = [&](int from, int to) {
    return std::any_of(columns.begin(), columns.end(), [&](int x) { return x >= from && x <= to; });
  };
  const int cut_x = x_of(cut_us), end_x = x_of(cut_us + dissolve_us), before_x = x_of(cut_us - dissolve_us);
  // One frame at sixty frames a second is 1.3 pixels.
  EXPECT_TRUE(marked(end_x - 2, end_x + 2)) << "no mark where the mix ends, at " << end_x;
  EXPECT_FALSE(marked(before_x - 3, cut_x - 4)) << "a mark before the cut, where the export draws no mix";

  // The export: the card's shadow on every frame about the cut within the
  // range of the frames away from it.
  const fs::path out = tmp() / "dissolve.mp4";
  ASSERT_TRUE(export_through_dialog(out)) << "the export was not written";
  const int fps = 60;
  const int cut_frame = static_cast<int>(cut_us * fps / 1000000);
  // Every frame up to a second past the cut, in one decode.
  const std::vector<std::string> decoded =
      netpbm_frames(out, "-vf scale=960:540 -fps_mode passthrough -frames:v " + std::to_string(cut_frame + 61), "rgb24");
  ASSERT_EQ(decoded.size(), static_cast<std::size_t>(cut_frame + 61));
  std::map<int, std::vector<std::uint8_t>> frames;
  for (int n = std::max(0, cut_frame - 60); n <= cut_frame + 60; ++n)
    frames[n] = std::vector<std::uint8_t>(decoded[n].begin(), decoded[n].end());
  double low = 255, high = 0;
  for (const auto& [n, rgb] : frames)
    if (n < cut_frame - 10 || n > cut_frame + dissolve_us * fps / 1000000 + 10)
      low = std::min(low, shadow_luma(rgb)), high = std::max(high, shadow_luma(rgb));
  std::printf("shadow luma away from the dissolve: %.1f to %.1f\n", low, high);
  for (const auto& [n, rgb] : frames) {
    EXPECT_GE(shadow_luma(rgb), low - 3) << "frame " << n << " darkens the card's shadow";
    EXPECT_LE(shadow_luma(rgb), high + 3) << "frame " << n;
  }
  keep_screen("export-mid-dissolve",
              Grab{960, 540, {frames.at(cut_frame + 15).begin(), frames.at(cut_frame + 15).end()}});

  // Ripple delete of the second clip: the first keeps no transition out.
  // The export dialog closed first, as a person closes it.
  std::this_thread::sleep_for(2s);
  key("Escape");
  std::this_thread::sleep_for(1s);
  keep_png("before-ripple");
  click(x_of(cut_us) + 60, 655);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(edit([&] { click(kRippleDelete.x, kRippleDelete.y); })) << "Ripple delete made no edit";
  std::this_thread::sleep_for(1s);
  click(kPixelsPerSecond, 655);
  std::this_thread::sleep_for(2s);
  keep_png("rippled");
  const json after = video_clips(saved());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0]["transitionOut"].is_null()) << after[0]["transitionOut"].dump();
}

}  // namespace
}  // namespace vexlo::test
