// Tracking in the editor page, in the real program under a window manager,
// driven with xdotool as a user would: in a saved montage of a clip where
// a light square crosses a dark ground, the Tracking tab, a click on the
// square where the preview shows the clip's first frame, and Track. The
// series the program stores follows the square's centre within 4 px in
// every frame; the preview then shows the path it took, and the stored
// list names it by what was chosen. The agent's tracking.track runs the
// same tracker and stores the same. Over two clips, the clip list closes
// on Escape without choosing and follows an undo.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "../app/empty_montage.h"
#include "../app/program_agent.h"
#include "../app/editor_window.h"
#include "../nle_tracking/stored_series.h"
#include "tracking_marks.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// The clip: 640×360 at 30 frames a second for three seconds, a 48-pixel
// square whose top left starts at (100, 80) and moves 2 px right and 1 px
// down each frame.
constexpr int kSide = 48, kX0 = 100, kY0 = 80, kDx = 2, kDy = 1;
constexpr double kCentreX = kX0 + kSide / 2.0, kCentreY = kY0 + kSide / 2.0;

void make_square_clip(const fs::path& out) {
  run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x303030:s=640x360:r=30:d=3 -f lavfi -i "
      "color=c=0xf0f0f0:s=" + std::to_string(kSide) + "x" + std::to_string(kSide) + ":r=30:d=3 -filter_complex "
      "\"[0][1]overlay=x='" + std::to_string(kX0) + "+" + std::to_string(kDx) + "*n':y='" + std::to_string(kY0) + "+" +
      std::to_string(kDy) + "*n'\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30 '" + out.string() + "'");
}

// Every row of the series within 4 px of the square's centre in its frame,
// at the frame's time; the first row is where the point was put.
void expect_follows_square(const StoredSeries& s) {
  EXPECT_EQ(s.header["tracker"], "point");
  EXPECT_EQ(s.header["width"], 640);
  EXPECT_EQ(s.header["height"], 360);
  ASSERT_GE(s.rows.size(), 60u);
  double worst = 0;
  for (std::size_t k = 0; k < s.rows.size(); ++k) {
    const double ex = kCentreX + kDx * static_cast<double>(k), ey = kCentreY + kDy * static_cast<double>(k);
    ASSERT_EQ(s.rows[k].points.size(), 1u);
    const SeriesPoint at = s.rows[k].points[0];
    const double off = std::hypot(at.x - ex, at.y - ey);
    worst = std::max(worst, off);
    EXPECT_NEAR(s.rows[k].time_us, static_cast<double>(k) * 1e6 / 30, 1) << "frame " << k;
    EXPECT_LE(off, 4.0) << "frame " << k << " at " << at.x << ", " << at.y;
  }
  std::fprintf(stderr, "tracked %zu frames, the farthest %.2f px from the square's centre\n", s.rows.size(), worst);
}

class TrackingPage : public EditorWindowTest {
 protected:
  TrackingPage() : EditorWindowTest("editor-tracking") {}
};

TEST_F(TrackingPage, PointOnAMovingSquareIsFollowedAndStored) {
  // In the 1440×900 window: the Tracking tab of the side panel (the last
  // of its row), and the Captions tab in the same row; the side panel's
  // left edge.
  constexpr int tab_x = 1380, tab_y = 66, captions_x = 1268, side_left = 1156;
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = tmp() / "Tracked.vexlo";
  ASSERT_TRUE(create_empty_project(p));
  const fs::path clip = tmp() / "square.mp4";
  make_square_clip(clip);
  ASSERT_TRUE(fs::exists(clip));

  std::optional<Program> program;
  ASSERT_NO_FATAL_FAILURE(open_bridged_editor_on(p, program, tmp() / "program.log", nullptr));
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, clip)) << "the media chooser never took the clip";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the import was not journalled";

  std::string seen;
  click(tab_x, tab_y);
  ASSERT_TRUE(side_panel_says("Point:", "tracking-tab", seen)) << seen;
  // The point starts in the frame's middle; the preview shows the clip's
  // first frame, and a click on the square's centre there moves the point.
  ASSERT_NE(squeezed(seen).find("Point:320,180"), std::string::npos) << seen;
  // The clip is told apart by its start and track, not by "Recording" alone.
  EXPECT_NE(squeezed(seen).find("00:00:00.00"), std::string::npos) << seen;
  std::optional<SquareSeen> square;
  ASSERT_TRUE(wait_for([&] {
    const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0);
    if (g) square = light_square(*g, side_left);
    return square && square->side > 40;
  }, 60s)) << "the preview never showed the square" << (keep_png("no-square"), "");
  keep_png("before-pick");
  click(static_cast<int>(std::lround(square->x)), static_cast<int>(std::lround(square->y)));
  ASSERT_TRUE(screen_text().until([&] { return squeezed(side_panel_shot("point-picked")).find("Point:320,180") == std::string::npos; }, 30s));
  ASSERT_TRUE(click_text("Track", "track-button")) << "no Track button";
  ASSERT_TRUE(wait_for([&] { return stored_series(p, "objects").has_value(); }, 300s)) << "no series was stored";
  ASSERT_TRUE(side_panel_says("Frames stored: 90", "tracked", seen)) << seen;
  expect_follows_square(*stored_series(p, "objects"));

  // The path is drawn over the preview down the square's way: where the
  // square's centre stood half way through (frame 45), far from the chosen
  // point's mark; and the stored list says a point was followed.
  const double shown = square->side / static_cast<double>(kSide);
  const int mid_x = static_cast<int>(std::lround(square->x + 45 * kDx * shown));
  const int mid_y = static_cast<int>(std::lround(square->y + 45 * kDy * shown));
  ASSERT_TRUE(wait_for([&] {
    const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0);
    return g && mark_pixels(*g, mid_x - 6, mid_y - 6, mid_x + 6, mid_y + 6) >= 4;
  }, 30s)) << "no track over the preview" << (keep_png("no-track"), "");
  keep_png("track-shown");
  ASSERT_TRUE(side_panel_says("Stored tracking", "stored", seen)) << seen;
  const std::string stored = seen.substr(seen.find("Stored tracking"));
  EXPECT_NE(stored.find("A point"), std::string::npos) << seen;
  EXPECT_EQ(stored.find("An object"), std::string::npos) << seen;

  // The agent's tracking.track runs the same tracker, with the Captions
  // tab shown: from the centre itself, and a person's tracker whose model
  // is not there is refused with the program's own text.
  click(captions_x, tab_y);
  ASSERT_TRUE(side_panel_says("Add caption", "captions-tab", seen)) << seen;
  Bridge agent;
  ASSERT_TRUE(agent.connect_from_session_file()) << "no agent bridge";
  const json timeline = agent.ask("editor.readTimeline", json::object());
  ASSERT_EQ(timeline["result"]["clips"].size(), 1u) << timeline.dump();
  const std::string clip_id = timeline["result"]["clips"][0]["id"];
  const json tracked = agent.ask("tracking.track", {{"clipId", clip_id}, {"x", kCentreX}, {"y", kCentreY}}, 300000);
  ASSERT_TRUE(tracked.value("ok", false)) << tracked.dump();
  EXPECT_EQ(tracked["result"]["frameCount"], 90) << tracked.dump();
  EXPECT_EQ(tracked["result"]["kind"], "objects") << tracked.dump();
  expect_follows_square(*stored_series(p, "objects"));
  const json person = agent.ask("tracking.track", {{"clipId", clip_id}, {"tracker", "person"}}, 60000);
  EXPECT_EQ(person["error"]["code"], "UNAVAILABLE") << person.dump();
  EXPECT_EQ(person["error"]["message"], "TRACKING_MODEL_MISSING: selfie_multiclass_256x256") << person.dump();
}

// A point clicked on the square half a second in, where the preview
// stands when the Tracking tab is opened: the run starts from that frame
// and covers the frames before it too, every row within 4 px of the
// square's centre; opening the tab leaves the playhead where it was.
TEST_F(TrackingPage, PointClickedHalfASecondInIsFollowedBothWays) {
  constexpr int tab_x = 1380, tab_y = 66, side_left = 1156;
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = tmp() / "Half a second.vexlo";
  ASSERT_TRUE(create_empty_project(p));
  const fs::path clip = tmp() / "square-half.mp4";
  make_square_clip(clip);
  ASSERT_TRUE(fs::exists(clip));

  std::optional<Program> program;
  ASSERT_NO_FATAL_FAILURE(start_editor_on(p, program, tmp() / "program.log"));
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, clip)) << "the media chooser never took the clip";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the import was not journalled";

  // Fifteen frames on from the start (half a second at 30 frames a
  // second), until the clock says so.
  std::string seen;
  const std::string clock = "0:00.500 /";
  for (int attempt = 0; attempt < 3 && seen.find(clock) == std::string::npos; ++attempt) {
    xdo("windowfocus " + std::to_string(editor_));
    click(700, 850);
    std::string keys = "Home";
    for (int i = 0; i < 15; ++i) keys += " Right";
    key(keys);
    window_says(clock, "playhead", seen);
  }
  ASSERT_NE(seen.find(clock), std::string::npos) << seen;

  click(tab_x, tab_y);
  ASSERT_TRUE(side_panel_says("Point:", "tracking-tab", seen)) << seen;
  // The square where frame 15 has it: the preview was not sent back to the start.
  std::optional<SquareSeen> square;
  ASSERT_TRUE(wait_for([&] {
    const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0);
    if (g) square = light_square(*g, side_left);
    return square && square->side > 40;
  }, 60s)) << "the preview never showed the square" << (keep_png("no-square"), "");
  keep_png("half-second-before-pick");
  std::string after;
  EXPECT_TRUE(window_says(clock, "playhead kept", after)) << "opening the tab moved the playhead: " << after;
  click(static_cast<int>(std::lround(square->x)), static_cast<int>(std::lround(square->y)));
  ASSERT_TRUE(screen_text().until([&] { return squeezed(side_panel_shot("point-picked")).find("Point:320,180") == std::string::npos; }, 30s));
  ASSERT_TRUE(click_text("Track", "track-button")) << "no Track button";
  ASSERT_TRUE(wait_for([&] { return stored_series(p, "objects").has_value(); }, 300s)) << "no series was stored";
  ASSERT_TRUE(side_panel_says("Frames stored: 90", "tracked", seen)) << seen;
  keep_png("half-second-tracked");
  expect_follows_square(*stored_series(p, "objects"));
}

// The Tracking tab's clip list over two clips: Escape closes the open list
// without choosing the clip it had come to, and an undo that takes the
// chosen clip away leaves the list on the clip that is still there.
TEST_F(TrackingPage, ClipListClosesOnEscapeAndFollowsUndo) {
  // In the 1440×900 window: the Tracking tab, the clip list beside its
  // label, and the timeline's empty space below its tracks.
  constexpr int tab_x = 1380, tab_y = 66, list_x = 1314, list_y = 107;
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = tmp() / "Two clips.vexlo";
  ASSERT_TRUE(create_empty_project(p));
  const fs::path first = tmp() / "first.mp4", second = tmp() / "second.mp4";
  make_square_clip(first);
  ASSERT_TRUE(fs::exists(first));
  // Another file of its own (the same bytes would be the same media).
  run("ffmpeg -nostdin -v error -y -i '" + first.string() + "' -c:v libx264 -preset ultrafast -crf 30 -pix_fmt yuv420p '" +
      second.string() + "'");
  ASSERT_TRUE(fs::exists(second));

  std::optional<Program> program;
  ASSERT_NO_FATAL_FAILURE(start_editor_on(p, program, tmp() / "program.log"));
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, first)) << "the media chooser never took the first clip";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the first import was not journalled";
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, second)) << "the media chooser never took the second clip";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 2; }, 60s)) << "the second import was not journalled";
  // The second is in the bin: its + puts it on the timeline. The bin lays
  // a row out anew as it learns of its media (the "Copy into the project"
  // button of a file outside the package, then the "Proxy" chip), moving
  // the rows below it: on a slow machine a click at a place read before then
  // met the "Copy all media into the project" button instead. So the + is
  // clicked once both rows hold their button and their made proxy's chip,
  // on the line above that button.
  // (The window takes the keyboard back from the chooser first: a press
  // then may only raise it.)
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  constexpr int bin_x = 0, bin_y = 40, bin_w = 240, bin_h = 300;
  std::string bin;
  std::optional<LabelPoint> copy_all;
  ASSERT_TRUE(screen_text().until([&] {
    bin = screen_text().read({editor_, bin_x, bin_y, bin_w, bin_h}, tmp() / "two-bin.ppm", true);
    copy_all = label_in_blocks(bin, "Copy all media");
    return count(bin, "Copy into") >= 2 && count(bin, "Proxy") >= 2 && bin.find('%') == std::string::npos && copy_all;
  }, 180s)) << "the bin never settled: " << bin << (keep_png("two-bin-unsettled"), "");
  // The + is the darkest grey mark on its line (the chip's letters are
  // orange, the buttons' borders light), found again before each click.
  const auto plus = [&]() -> std::optional<LabelPoint> {
    const int line_y = bin_y + copy_all->y - 35;
    std::optional<LabelPoint> at;
    double darkest = 150;
    for (int y = line_y - 4; y <= line_y + 4; ++y) {
      const std::optional<Grab> line = grab_window(d_, editor_, 0, y, bin_w, 1);
      if (!line) continue;
      for (int x = 8; x < bin_w - 8; ++x) {
        const auto c = [&](int k) { return double(line->rgb[std::size_t(x) * 3 + k]); };
        const double luma = 0.2126 * c(0) + 0.7152 * c(1) + 0.0722 * c(2);
        const bool grey = std::max({c(0), c(1), c(2)}) - std::min({c(0), c(1), c(2)}) < 30;
        if (grey && luma < darkest) darkest = luma, at = LabelPoint{x, y};
      }
    }
    return at;
  };
  ASSERT_TRUE(plus()) << "no + on the bin's last row" << (keep_png("two-no-plus"), "");
  ASSERT_TRUE(wait_for([&] {
    if (journal_lines(p) >= 3) return true;
    if (const std::optional<LabelPoint> at = plus()) click(at->x, at->y);
    return wait_for([&] { return journal_lines(p) >= 3; }, 10s);
  }, 60s)) << "the second clip was not placed" << (keep_png("two-not-placed"), "");
  ASSERT_EQ(journal_lines(p), 3);

  std::string seen;
  click(tab_x, tab_y);
  ASSERT_TRUE(side_panel_says("Point:", "two-tracking-tab", seen)) << seen;
  const auto shows = [&](const char* name, const char* what) {
    seen = squeezed(side_panel_shot(name));
    return seen.find(what) != std::string::npos;
  };
  // The second clip chosen from the list, as a person chooses it.
  ASSERT_TRUE(screen_text().until([&] {
    if (shows("two-chosen", "second")) return true;
    click(list_x, list_y);
    std::this_thread::sleep_for(1s);
    key("Down Return");
    std::this_thread::sleep_for(1s);
    return false;
  }, 60s)) << seen << (keep_png("two-not-chosen"), "");

  // Open, moved to the first clip, and Escape: still the second.
  click(list_x, list_y);
  std::this_thread::sleep_for(1s);
  key("Up");
  std::this_thread::sleep_for(500ms);
  keep_png("two-list-open");
  key("Escape");
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(shows("two-after-escape", "second")) << "Escape chose another clip: " << seen;
  EXPECT_EQ(seen.find("first"), std::string::npos) << seen;
  keep_png("two-after-escape");

  // The second clip's placing undone: the list holds the first alone.
  click(700, 850);
  key("ctrl+z");
  EXPECT_TRUE(screen_text().until([&] { return shows("two-undone", "first"); }, 30s)) << seen;
  EXPECT_EQ(seen.find("second"), std::string::npos) << "the list still names the clip undone: " << seen;
  keep_png("two-undone");
}

}  // namespace
}  // namespace vexlo::test
