// A recording with two automatic zooms, imported as the recorder hands it
// over (`vexlo-devtool import-recording --auto-zooms` with its click
// telemetry) and opened in the real program's editor under a window
// manager: the "Cursor & clicks" lane shows one Zoom band for each zoom,
// and the preview's picture is zoomed where the bands stand and not beside
// them. The recording is a light square on a dark ground, in the middle of
// the picture where both zooms look, so a zoomed frame shows it larger.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "program_agent.h"
#include "empty_montage.h"
#include "editor_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The recording: 1280×720, ten seconds; the two zooms, in its milliseconds.
constexpr int kRecordingWidth = 1280, kRecordingHeight = 720, kRecordingSeconds = 10, kSquareSide = 160;
struct ZoomMs {
  int start, end;
};
constexpr ZoomMs kAutoZooms[] = {{2000, 4500}, {6000, 8500}};

// In the 1440×900 window: the preview's picture, the timeline below it and
// the ruler's row of second marks.
constexpr int kPictureX = 306, kPictureY = 57, kPictureW = 788, kPictureH = 444;
constexpr int kLanesY = 600, kRulerRowY = 614;

fs::path make_recording(const fs::path& dir) {
  const fs::path video = dir / "Zooms.mp4";
  run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x303030:s=" + std::to_string(kRecordingWidth) + "x" + std::to_string(kRecordingHeight) +
      ":r=30:d=" + std::to_string(kRecordingSeconds) + " -f lavfi -i color=c=0xf0f0f0:s=" + std::to_string(kSquareSide) + "x" +
      std::to_string(kSquareSide) + ":r=30:d=" + std::to_string(kRecordingSeconds) + " -filter_complex \"[0][1]overlay=x=" +
      std::to_string((kRecordingWidth - kSquareSide) / 2) + ":y=" + std::to_string((kRecordingHeight - kSquareSide) / 2) +
      "\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30 '" + video.string() + "'");
  json telemetry{{"captureCanvas", {{"width", kRecordingWidth}, {"height", kRecordingHeight}}}, {"captureSegments", json::array()},
                 {"cursorSamples", json::array()}, {"clicks", json::array()}, {"autoZooms", json::array()}};
  for (const ZoomMs z : kAutoZooms) {
    telemetry["clicks"].push_back({{"timeMs", z.start}, {"x", 0.5}, {"y", 0.5}, {"button", "left"}});
    telemetry["autoZooms"].push_back(
        {{"startMs", z.start}, {"endMs", z.end}, {"centerX", 0.5}, {"centerY", 0.5}, {"scale", 1.5}, {"mode", "auto"}});
  }
  std::ofstream(dir / "Zooms.telemetry.json") << telemetry.dump();
  return video;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

bool accent(const Grab& g, int x, int y) {
  const unsigned char* p = &g.rgb[(static_cast<std::size_t>(y) * g.width + x) * 3];
  return std::abs(p[0] - 0x65) < 40 && std::abs(p[1] - 0x5f) < 40 && std::abs(p[2] - 0xe8) < 40;
}

struct Band {
  int left, right;
};

// The Zoom bands of the lane: the runs of the accent's colour at least 20
// pixels long along the timeline's row that has the most of them (the
// bands' borders; a clip's border above them is one run).
std::vector<Band> zoom_bands(const Grab& g) {
  std::vector<Band> best;
  int most = 0;
  for (int y = kLanesY; y < g.height; ++y) {
    std::vector<Band> runs;
    int count = 0;
    for (int x = 0, from = -1; x <= g.width; ++x) {
      const bool on = x < g.width && accent(g, x, y);
      count += on;
      if (on && from < 0) from = x;
      if (!on && from >= 0) {
        if (x - from >= 20) runs.push_back({from, x - 1});
        from = -1;
      }
    }
    if (runs.size() > best.size() || (runs.size() == best.size() && !runs.empty() && count > most)) most = count, best = runs;
  }
  return best;
}

// The square's width as the preview shows it: the run of light grey
// pixels along the picture's middle row through its middle (the card
// around the picture is light too, but tinted, and stands apart from it).
int square_width(const Grab& g) {
  const int y = kPictureY + kPictureH / 2, mid = kPictureX + kPictureW / 2;
  const auto grey = [&](int x) {
    const unsigned char* p = &g.rgb[(static_cast<std::size_t>(y) * g.width + x) * 3];
    return p[0] > 200 && p[1] > 200 && p[2] > 200 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 16;
  };
  if (y >= g.height || mid >= g.width || !grey(mid)) return 0;
  int left = mid, right = mid;
  while (left > kPictureX && grey(left - 1)) --left;
  while (right + 1 < kPictureX + kPictureW && grey(right + 1)) ++right;
  return right - left + 1;
}

class EditorAutoZoom : public EditorWindowTest {
 protected:
  EditorAutoZoom() : EditorWindowTest("editor-auto-zoom") {}

  // The playhead put at the window's column `x` by a press on the ruler,
  // and the square's width once the preview has settled on it (two grabs a
  // second apart that agree).
  int width_at(int x, const std::string& name) {
    click(x, kRulerRowY);
    int last = -1, now = -2;
    wait_for([&] {
      std::this_thread::sleep_for(1s);
      const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0);
      last = now;
      now = g ? square_width(*g) : -1;
      return now > 0 && std::abs(now - last) <= 1;
    }, 30s);
    keep_png(name);
    return now;
  }
};

TEST_F(EditorAutoZoom, TheZoomBandsCoverTheZoomedPicture) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path dir = tmp() / "recordings";
  fs::create_directories(dir);
  const fs::path video = make_recording(dir);
  ASSERT_TRUE(fs::exists(video));
  const std::string package = first_line(run(build_dir().string() + "/vexlo-devtool import-recording --video '" + video.string() +
                                               "' --width 1280 --height 720 --fps 30 --duration-ms 10000 --telemetry '" +
                                               (dir / "Zooms.telemetry.json").string() + "' --auto-zooms 2>&1"));
  ASSERT_EQ(package, (dir / "Zooms.vexlo").string());

  std::optional<Program> program;
  std::string seen;
  ASSERT_NO_FATAL_FAILURE(open_editor_on(package, program, seen));
  std::vector<Band> bands;
  ASSERT_TRUE(wait_for([&] {
    const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0);
    if (g) bands = zoom_bands(*g);
    return bands.size() == 2;
  }, 60s)) << bands.size() << " Zoom bands on the lane" << (keep_png("bands"), "");
  keep_png("bands");
  ASSERT_LT(bands[0].right, bands[1].left);
  // The bands' own scale: pixels a millisecond of the montage, from the
  // first band's length and its zoom's.
  const double per_ms = static_cast<double>(bands[0].right - bands[0].left) / (kAutoZooms[0].end - kAutoZooms[0].start);
  ASSERT_GT(per_ms, 0.01);
  const auto inside = [&](const Band& b, double at) { return b.left + static_cast<int>(std::lround(at * (b.right - b.left))); };
  const int outside[] = {bands[0].left - static_cast<int>(std::lround(1000 * per_ms)), (bands[0].right + bands[1].left) / 2,
                         bands[1].right + static_cast<int>(std::lround(700 * per_ms))};
  const int within[] = {inside(bands[0], 0.5), inside(bands[1], 0.4), inside(bands[1], 0.7)};

  std::vector<int> plain, zoomed;
  for (int k = 0; k < 3; ++k) plain.push_back(width_at(outside[k], "outside-" + std::to_string(k)));
  for (int k = 0; k < 3; ++k) zoomed.push_back(width_at(within[k], "inside-" + std::to_string(k)));
  const int base = *std::min_element(plain.begin(), plain.end());
  ASSERT_GT(base, 20) << "the preview never showed the square";
  // At 1.5 the square is half as wide again.
  for (int k = 0; k < 3; ++k) {
    EXPECT_LE(plain[k], base * 1.05) << "zoomed beside the bands, at x " << outside[k];
    EXPECT_GE(zoomed[k], base * 1.4) << "not zoomed inside a band, at x " << within[k];
  }
  EXPECT_TRUE(program->ok()) << "the program stopped";
}

}  // namespace
}  // namespace vexlo::test
