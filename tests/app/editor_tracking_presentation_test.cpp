// Tracking on a presentation the program itself recorded: a light square
// moves over a dark screen while Ctrl+Alt+P records an area of about
// 1600×900 at 60 frames a second, with clicks spread out, so the clip
// comes with its background card and automatic zooms. In the editor,
// opened on the recording from the settings window's Gallery, with
// the playhead two seconds in, a person clicks the square where the preview
// shows it and presses Track: every stored row lies within 4 px of the
// square's centre in the recording's own frame, before and after the
// clicked frame, and the point was drawn where the click was. Dragging the
// drawn point never moves the clip; a frame that cannot be read is said in
// a sentence, and Try again reads it once it can be.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "screen_still.h"
#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "program_agent.h"
#include "editor_window.h"
#include "editor_timeline_steps.h"
#include "presentation_recording.h"
#include "../nle_tracking/stored_series.h"
#include "tracking_marks.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// The square: its side, its screen place at the recording's start and its
// speed in pixels a second (2.5 px right and 1 px down a frame at 60).
constexpr int kSide = 64, kStartX = 300, kStartY = 250;
constexpr double kVx = 150, kVy = 60;
// In the 1440×900 editor: the Tracking tab, the side panel's left edge and
// a place on the timeline below its tracks.
constexpr int kTabX = 1380, kTabY = 66, kSideLeft = 1156, kTimelineX = 700, kTimelineY = 850;

// A window of one colour above the screen's still, moved along its way on
// a connection of its own until stopped.
class MovingSquare {
 public:
  MovingSquare() {
    d_ = XOpenDisplay(nullptr);
    if (!d_) return;
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), kStartX, kStartY, kSide, kSide, 0, 0, 0xf0f0f0);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(d_, window_, CWOverrideRedirect, &attributes);
    XMapWindow(d_, window_);
    XSync(d_, False);
  }
  ~MovingSquare() {
    stop();
    if (d_) XCloseDisplay(d_);
  }
  void start() {
    mover_ = std::thread([this] {
      const auto began = std::chrono::steady_clock::now();
      while (!stopped_) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        XMoveWindow(d_, window_, kStartX + static_cast<int>(kVx * t), kStartY + static_cast<int>(kVy * t));
        XRaiseWindow(d_, window_);
        XSync(d_, False);
        std::this_thread::sleep_for(4ms);
      }
    });
  }
  void stop() {
    stopped_ = true;
    if (mover_.joinable()) mover_.join();
  }
  bool ok() const { return d_ && window_; }

 private:
  Display* d_ = nullptr;
  ::Window window_ = 0;
  std::atomic<bool> stopped_{false};
  std::thread mover_;
};

// The square's centre in each frame of the recording, as its light pixels
// stand there (the cursor, when the file holds it, is kept out by looking
// near the centre found in the frame before).
std::vector<std::pair<double, double>> square_centres(const fs::path& film, int w, int h) {
  std::vector<std::pair<double, double>> out;
  FILE* in = popen(("ffmpeg -v error -i '" + film.string() + "' -f rawvideo -pix_fmt gray - 2>/dev/null").c_str(), "r");
  if (!in) return out;
  std::vector<unsigned char> frame(static_cast<std::size_t>(w) * h);
  double cx = kStartX - PresentationRecordingRun::kAreaX + kSide / 2.0,
         cy = kStartY - PresentationRecordingRun::kAreaY + kSide / 2.0;
  while (std::fread(frame.data(), 1, frame.size(), in) == frame.size()) {
    for (int pass = 0; pass < 2; ++pass) {
      double sx = 0, sy = 0, n = 0;
      for (int y = std::max(0, int(cy) - 90); y < std::min(h, int(cy) + 90); ++y)
        for (int x = std::max(0, int(cx) - 90); x < std::min(w, int(cx) + 90); ++x)
          if (frame[static_cast<std::size_t>(y) * w + x] > 200) sx += x, sy += y, ++n;
      if (n > kSide * kSide / 2) cx = sx / n, cy = sy / n;
    }
    out.emplace_back(cx, cy);
  }
  pclose(in);
  return out;
}

class TrackingOnPresentation : public PresentationRecordingRun {
 protected:
  TrackingOnPresentation() : PresentationRecordingRun("editor-tracking-presentation") {}
  void TearDown() override {
    if (ground_) XDestroyWindow(d_, ground_);
    PresentationRecordingRun::TearDown();
  }
  ::Window ground_ = 0;
};

TEST_F(TrackingOnPresentation, PointClickedOnAMovingSquareTwoSecondsInIsFollowedBothWays) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ground_ = show_still_under_windows(d_, std::string(1920u * 1080u * 4u, '\x30'), 1920, 1080);
  ASSERT_NE(ground_, 0u);
  ASSERT_NO_FATAL_FAILURE(prepare_settings());
  // Four and a half seconds of the square moving from the countdown's end,
  // with three clicks spread over the area away from its way: the
  // automatic zooms they bring keep the square in the picture two seconds
  // in. The pointer rests where the drag over the area ended, on its
  // corner, off the square's way.
  // The square goes with the recording, off the screen the editor opens on.
  std::optional<MovingSquare> moving(std::in_place);
  ASSERT_TRUE(moving->ok());
  ASSERT_NO_FATAL_FAILURE(
      record({kAreaX + kAreaW, kAreaY + kAreaH}, 1.0, {{500, 560}, {1500, 300}, {400, 900}}, {2.0, 1.0, 0.0}, [&] { moving->start(); }));
  moving.reset();
  const fs::path p = *package_;
  std::ifstream published(p / "project.json");
  const json first = json::parse(published);
  const std::string n = first["id"].get<std::string>().substr(std::string("recording-").size());
  const json& clip = first["tracks"]["video-track-" + n]["clips"][0];
  const json& asset = first["assets"][clip["assetId"].get<std::string>()];
  const fs::path film = asset["location"]["path"].get<std::string>();
  const int w = asset["width"].get<int>(), h = asset["height"].get<int>();
  const json& rate = first["sequences"]["sequence-" + n]["frameRate"];
  ASSERT_EQ(rate["numerator"].get<int>() / rate["denominator"].get<int>(), 60);
  const std::vector<std::pair<double, double>> truth = square_centres(film, w, h);
  ASSERT_GT(truth.size(), 200u) << "the recording is too short";
  bool zoomed = false;
  for (const json& e : clip["effects"]) zoomed = zoomed || e["kind"] == "zoom";
  EXPECT_TRUE(zoomed) << "the recording came without its zooms: " << clip["effects"].dump();

  ASSERT_NO_FATAL_FAILURE(open_from_gallery());
  keep_png("editor");
  // Two seconds in, until the clock says so.
  std::string seen;
  const std::string clock = "0:02.000 /";
  for (int attempt = 0; attempt < 3 && seen.find(clock) == std::string::npos; ++attempt) {
    xdo("windowfocus " + std::to_string(editor_));
    click(kTimelineX, kTimelineY);
    std::string keys = "Home";
    for (int i = 0; i < 120; ++i) keys += " Right";
    key(keys);
    window_says(clock, "playhead", seen);
  }
  ASSERT_NE(seen.find(clock), std::string::npos) << seen;
  click(kTabX, kTabY);
  ASSERT_TRUE(side_panel_says("Point:", "tracking-tab", seen)) << seen;
  // The square where the frame two seconds in has it, card and zoom and all.
  std::optional<SquareSeen> square;
  ASSERT_TRUE(wait_for([&] {
    const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0);
    if (g) square = light_square(*g, kSideLeft);
    return square.has_value();
  }, 60s)) << "the preview never showed the square" << (keep_png("no-square"), "");
  keep_png("before-pick");
  const int sx = static_cast<int>(std::lround(square->x)), sy = static_cast<int>(std::lround(square->y));
  click(sx, sy);
  ASSERT_TRUE(screen_text().until([&] {
    return squeezed(side_panel_shot("point-picked")).find("Point:" + std::to_string(w / 2) + "," + std::to_string(h / 2)) ==
           std::string::npos;
  }, 30s)) << "the click did not move the point";
  // The point is drawn where the click was.
  ASSERT_TRUE(wait_for([&] {
    const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0);
    return g && mark_pixels(*g, sx - 14, sy - 14, sx + 15, sy + 15) >= 8;
  }, 30s)) << "no point drawn on the square" << (keep_png("no-point"), "");
  keep_png("point-drawn");
  ASSERT_TRUE(click_text("Track", "track-button")) << "no Track button";
  ASSERT_TRUE(wait_for([&] { return stored_series(p, "objects").has_value(); }, 600s)) << "no series was stored";
  keep_png("tracked");

  const StoredSeries s = *stored_series(p, "objects");
  EXPECT_EQ(s.header["tracker"], "point");
  ASSERT_GT(s.rows.size(), 200u);
  double worst = 0;
  int before = 0, after = 0;
  for (const SeriesRow& row : s.rows) {
    const std::size_t k = static_cast<std::size_t>(std::lround(row.time_us * 60 / 1e6));
    ASSERT_LT(k, truth.size());
    const double off = std::hypot(row.points[0].x - truth[k].first, row.points[0].y - truth[k].second);
    worst = std::max(worst, off);
    EXPECT_LE(off, 4.0) << "frame " << k << " at " << row.points[0].x << ", " << row.points[0].y << "; the square at "
                        << truth[k].first << ", " << truth[k].second;
    (k < 120 ? before : after) += 1;
  }
  EXPECT_GE(before, 110) << "the frames before the clicked one were not followed";
  EXPECT_GE(after, 100);
  std::fprintf(stderr, "tracked %zu frames, the farthest %.2f px from the square's centre\n", s.rows.size(), worst);

  // A drag from the drawn point is no drag of the clip.
  const int edits = journal_lines(p);
  xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(sx) + " " + std::to_string(sy) +
      " sleep 0.2 mousedown 1 sleep 0.2 mousemove_relative 40 30 sleep 0.2 mousemove_relative 60 40 sleep 0.2 mouseup 1");
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(journal_lines(p), edits) << "the drag on the point edited the document";

  // The recording unreadable where it lies (the program may hold the file
  // open, so its bytes are taken out of that very file): the next frame's
  // still cannot be read, and the panel says so.
  const std::string bytes = read_text(film);
  const fs::file_time_type written = fs::last_write_time(film);
  fs::resize_file(film, 0);
  // Put back as it was, its time too: the same file to the program.
  struct Restore {
    const fs::path& film;
    const std::string& bytes;
    fs::file_time_type written;
    bool done = false;
    void now() {
      if (!done) {
        { std::ofstream(film, std::ios::binary | std::ios::in | std::ios::out) << bytes; }
        fs::last_write_time(film, written);
      }
      done = true;
    }
    ~Restore() { now(); }
  } restore{film, bytes, written};
  xdo("windowfocus " + std::to_string(editor_));
  click(kTimelineX, kTimelineY);
  key("Right");
  const bool said = side_panel_says("could not be read", "still-failed", seen);
  keep_png("still-failed");
  restore.now();
  ASSERT_TRUE(said) << seen;
  EXPECT_NE(seen.find("Try again"), std::string::npos) << seen;
  ASSERT_TRUE(click_text("Try again", "try-again")) << "no Try again";
  EXPECT_TRUE(screen_text().until([&] { return side_panel_shot("read-again").find("could not be read") == std::string::npos; }, 60s))
      << "the still was not read again";
  keep_png("read-again");
}

}  // namespace
}  // namespace vexlo::test
