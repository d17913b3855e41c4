// The recording chrome's placement: the control bar beside the area, the
// countdown on it, the frame's grab ring.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexlo/recording_session/chrome_layout.h"

namespace vexlo::recording_session {
namespace {

// A scale left out is 1.0, so only the cases about scaling spell one out. Sizes are unsigned and
// can exceed what a signed coordinate holds, which the last grab ring check relies on.
RecordingRegion region(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, float scale = 1.0f) {
  RecordingRegion r;
  r.x = x;
  r.y = y;
  r.width = w;
  r.height = h;
  r.scaleFactor = scale;
  return r;
}

const ChromeMonitor kFullHd{0, 0, 1920, 1080, 1.0};

TEST(ControlsPlacement, FollowsTheAreaOnItsMonitor) {
  struct Case {
    const char* name;
    RecordingRegion r;
    // Without a monitor the region's own edges are the limits, so there is no room above or below
    // and the bar goes inside, at 100 + 10 = 110.
    std::optional<ChromeMonitor> monitor;
    std::optional<double> window_scale;
    ChromeRect want;
  };
  // NaN must not spread into the result: the bar expected for it is the one for the monitor's
  // scale of 1.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // At scale 1 the bar is 366x54 and the gap 10. For 800x600 at 100,100, x is 100 + 400 - 183 =
  // 317 and y is 700 + 10 = 710. An area ending at 1020 would push the bar's end to 1084, past
  // 1080, so it goes above, at 400 - 10 - 54 = 336. On a monitor narrower than the bar the left
  // gap wins and the bar runs past the right edge.
  const Case cases[] = {
      {"whole monitor: inside at the top", region(0, 0, 1920, 1080), kFullHd, 1.0, {777, 10, 366, 54}},
      {"800x600 at 100,100: centred below", region(100, 100, 800, 600), kFullHd, 1.0, {317, 710, 366, 54}},
      {"near the bottom: above", region(500, 400, 400, 620), kFullHd, 1.0, {517, 336, 366, 54}},
      {"no room above or below: inside the top", region(500, 50, 400, 1000), kFullHd, 1.0, {517, 60, 366, 54}},
      {"at the left edge: clamped to the gap", region(0, 100, 200, 100), kFullHd, 1.0, {10, 210, 366, 54}},
      {"scale 1.5", region(100, 100, 800, 600), ChromeMonitor{0, 0, 1920, 1080, 1.5}, std::nullopt,
       {225, 715, 549, 81}},
      {"window scale larger than the monitor's", region(100, 100, 800, 600), kFullHd, 1.5, {225, 715, 549, 81}},
      {"window scale not a number", region(100, 100, 800, 600), kFullHd, nan, {317, 710, 366, 54}},
      {"no monitor: the region is the monitor", region(100, 100, 800, 600), std::nullopt, std::nullopt,
       {317, 110, 366, 54}},
      {"monitor narrower than the bar", region(0, 0, 300, 100), ChromeMonitor{0, 0, 300, 400, 1.0}, 1.0,
       {10, 110, 366, 54}},
  };
  for (const Case& c : cases) EXPECT_EQ(controls_placement(c.r, c.monitor, c.window_scale), c.want) << c.name;
}

TEST(ControlsPlacement, SecondMonitorOffsets) {
  const ChromeMonitor right{1920, 0, 1280, 1024, 1.0};
  // The centre is found in desktop coordinates, 1920 + 640 - 183, while the clamping uses this
  // monitor's edges.
  EXPECT_EQ(controls_placement(region(1920, 0, 1280, 1024), right, 1.0), (ChromeRect{1920 + 457, 10, 366, 54}));
}

TEST(CountdownPlacement, CentredOnTheArea) {
  // 300 + 50 - 94 = 256: the countdown stays centred and keeps its size even when it is larger
  // than the area.
  EXPECT_EQ(countdown_placement(region(300, 300, 100, 100)), (ChromeRect{256, 256, 188, 188}));
  EXPECT_EQ(countdown_placement(region(0, 0, 1920, 1080)), (ChromeRect{866, 446, 188, 188}));
  EXPECT_EQ(countdown_placement(region(0, 0, 1920, 1080, 1.5f)), (ChromeRect{819, 399, 282, 282}));
  EXPECT_EQ(countdown_placement(region(0, 0, 1920, 1080, 0.5f)), (ChromeRect{866, 446, 188, 188})) << "at least 1";
}

TEST(FrameGrabRing, BorderAndCornerFollowScaleAndSize) {
  struct Case {
    RecordingRegion r;
    std::optional<double> window_scale;
    std::int32_t border, corner;
  };
  // The small areas limit the ring: a shorter side of 16 gives 4 and 7, one of 40 gives 10 and 19,
  // so two corner squares never meet. A side of 2 still gets 1 for both.
  const Case cases[] = {
      {region(0, 0, 1920, 1080, 1.5f), 1.5, 14, 32},
      {region(0, 0, 16, 16), 1.0, 4, 7},
      {region(0, 0, 40, 4000, 2.0f), std::nullopt, 10, 19},
      {region(0, 0, 2, 2), 1.0, 1, 1},
  };
  for (const Case& c : cases) {
    auto ring = frame_grab_ring(c.r, c.window_scale);
    ASSERT_TRUE(ring.ok());
    EXPECT_EQ(ring->border, c.border) << c.r.width << "x" << c.r.height;
    EXPECT_EQ(ring->corner, c.corner) << c.r.width << "x" << c.r.height;
  }
  auto ring = frame_grab_ring(region(0, 0, 16, 16), 1.0);
  ASSERT_EQ(ring->rects.size(), 8u);
  // Far strips start at the side less the border, 16 - 4 = 12, and the far corner at 16 - 7 = 9.
  EXPECT_EQ(ring->rects[1], (ChromeRect{0, 12, 16, 4})) << "bottom strip";
  EXPECT_EQ(ring->rects[3], (ChromeRect{12, 0, 4, 16})) << "right strip";
  EXPECT_EQ(ring->rects[6], (ChromeRect{9, 9, 7, 7})) << "bottom-right square";

  // 2147483648 is one more than a signed 32-bit coordinate can hold, so the region is refused and
  // no ring is built.
  auto invalid = frame_grab_ring(region(0, 0, 2147483648u, 10), 1.0);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().message, "Recording frame dimensions invalid");
}

TEST(FrameOutline, RingOrWholeWindow) {
  const auto ring = frame_outline(100, 50, 3);
  ASSERT_EQ(ring.size(), 4u);
  EXPECT_EQ(ring[1], (ChromeRect{0, 47, 100, 3}));
  EXPECT_EQ(ring[3], (ChromeRect{97, 0, 3, 50}));
  // Two borders of 3 need 6 pixels and the window is 5 wide, so one rectangle covers it all.
  EXPECT_EQ(frame_outline(5, 50, 3), (std::vector<ChromeRect>{{0, 0, 5, 50}}));
}

}  // namespace
}  // namespace vexlo::recording_session
