// Tracking in the editor page, in the real program under a window manager,
// driven with xdotool as a user would: in a saved montage of a clip where
// a light square crosses a dark ground, the Tracking tab, a click on the
// square in the clip's first frame and Track. The series the program
// stores follows the square's centre within 4 px in every frame. The
// agent's tracking.track runs the same tracker and stores the same.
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
#include <vector>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "../app/empty_montage.h"
#include "../app/program_agent.h"
#include "../app/editor_window.h"
#include "../nle_tracking/stored_series.h"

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

// The text without its spaces, which the OCR engine reads or leaves out
// after a comma as it sees fit.
std::string squeezed(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
  return text;
}

class TrackingPage : public EditorWindowTest {
 protected:
  TrackingPage() : EditorWindowTest("editor-tracking") {}
};

TEST_F(TrackingPage, PointOnAMovingSquareIsFollowedAndStored) {
  // In the 1440×900 window: the Tracking tab of the side panel (the last
  // of its row), the picker's top left (the frame drawn at 0.4 of its size)
  // and Track.
  constexpr int tab_x = 1380, tab_y = 66, picker_x = 1172, picker_y = 176, track_x = 1299, track_y = 368;
  constexpr double picker_scale = 0.4;
  // The Captions tab, in the same row.
  constexpr int captions_x = 1268;
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = tmp() / "Tracked.vexlo";
  ASSERT_TRUE(create_empty_project(p));
  const fs::path clip = tmp() / "square.mp4";
  make_square_clip(clip);
  ASSERT_TRUE(fs::exists(clip));

  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  setenv("VEXLO_AGENT_BRIDGE", "1", 1);
  Program program(tmp() / "program.log");
  unsetenv("VEXLO_AGENT_BRIDGE");
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, clip)) << "the media chooser never took the clip";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the import was not journalled";

  std::string seen;
  click(tab_x, tab_y);
  ASSERT_TRUE(side_panel_says("Point:", "tracking-tab", seen)) << seen;
  // The point starts in the frame's middle; a click on the square's centre moves it there.
  ASSERT_NE(squeezed(seen).find("Point:320,180"), std::string::npos) << seen;
  click(picker_x + static_cast<int>(std::lround(kCentreX * picker_scale)),
        picker_y + static_cast<int>(std::lround(kCentreY * picker_scale)));
  ASSERT_TRUE(screen_text().until([&] { return squeezed(side_panel_shot("point-picked")).find("Point:320,180") == std::string::npos; }, 30s));
  click(track_x, track_y);
  ASSERT_TRUE(wait_for([&] { return stored_series(p, "objects").has_value(); }, 300s)) << "no series was stored";
  ASSERT_TRUE(side_panel_says("Frames stored: 90", "tracked", seen)) << seen;

  expect_follows_square(*stored_series(p, "objects"));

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

}  // namespace
}  // namespace vexlo::test
