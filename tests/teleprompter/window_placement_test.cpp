// The teleprompter window's default place, its clamp and the resize
// directions, as arithmetic on work areas and scales.
#include <gtest/gtest.h>

#include <limits>

#include "vexlo/teleprompter/window_placement.h"

namespace vexlo::teleprompter {
namespace {

// Checks the teleprompter's placement arithmetic from tables of inputs and expected results, with
// no window opened. The default place is 720 by 300 with a top margin of 24, all multiplied by the
// scale, and centred across the work area. The clamp starts from an existing rectangle instead,
// and the last test maps text to a resize edge.
TEST(TeleprompterPlacement, DefaultPlace) {
  struct Case {
    WorkArea area;
    std::optional<double> scale;
    WindowRect expected;
  };
  // Areas hold edges, not sizes: {1920, -40, 3840, 1040} is 1920 wide, so left is 1920 + (1920 -
  // 720) / 2 = 2520. With a bottom of 310, 24 + 300 would reach 324, so top drops to 10.
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 1.0, {600, 24, 720, 300}},
      {{0, 0, 2560, 1392}, 1.5, {740, 36, 1080, 450}},
      {{0, 0, 1920, 1040}, 0.5, {600, 24, 720, 300}},       // below 1 counts as 1
      {{0, 0, 1920, 1040}, std::nullopt, {600, 24, 720, 300}},
      {{100, 0, 700, 1040}, 1.0, {100, 24, 600, 300}},     // narrower than the window
      {{0, 0, 1920, 200}, 1.0, {600, 0, 720, 200}},         // lower: no top margin
      {{0, 0, 1920, 310}, 1.0, {600, 10, 720, 300}},        // pushed up to meet the bottom
      {{1920, -40, 3840, 1040}, 1.0, {2520, -16, 720, 300}},  // a second monitor
      {{5, 5, 5, 5}, 1.0, {5, 4, 1, 1}},                    // empty area: at least one pixel
  };
  for (const Case& c : cases) {
    EXPECT_EQ(default_teleprompter_placement(c.area, c.scale), c.expected)
        << c.area.left << "," << c.area.top << "," << c.area.right << "," << c.area.bottom;
  }
}

TEST(TeleprompterPlacement, Clamp) {
  const WorkArea screen{0, 0, 1920, 1040};
  struct Case {
    WindowRect current;
    std::optional<double> scale;
    WindowRect expected;
  };
  // The minimum size is 480 by 180 times the scale, and the position is fitted to the corrected
  // size. In the last row top plus height exceeds 32 bits, yet top must come out as 1040 - 200 =
  // 840.
  const Case cases[] = {
      {{-100, 50, 400, 150}, 1.0, {0, 50, 480, 180}},
      {{1800, 1000, 720, 300}, 1.0, {1200, 740, 720, 300}},
      {{600, 24, 4000, 2000}, 1.0, {0, 0, 1920, 1040}},
      {{10, 10, 400, 150}, 2.0, {10, 10, 960, 360}},
      {{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 500, 200}, 1.0,
       {0, 840, 500, 200}},
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_teleprompter_rect(screen, c.scale, c.current), c.expected);
  // A product too large for 32 bits stays at the maximum instead of wrapping.
  EXPECT_EQ(scaled(std::numeric_limits<std::uint32_t>::max(), 2.0), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(scaled(300, 1.25), 375u);
  EXPECT_EQ(scaled(5, 1.5), 8u) << "halves round away from zero";
}

TEST(TeleprompterPlacement, ResizeDirections) {
  struct Case {
    const char* text;
    std::optional<ResizeEdge> edge;
  };
  // Case, hyphens and underscores don't matter, even between letters, but a space or an
  // abbreviation gives no edge.
  const Case cases[] = {
      {"North-East", ResizeEdge::NorthEast}, {"north_east", ResizeEdge::NorthEast},
      {"NORTHEAST", ResizeEdge::NorthEast},  {"South_West", ResizeEdge::SouthWest},
      {"north", ResizeEdge::North},          {"s-o-u-t-h", ResizeEdge::South},
      {"West", ResizeEdge::West},            {"east", ResizeEdge::East},
      {"northwest", ResizeEdge::NorthWest},  {"south-east", ResizeEdge::SouthEast},
      {"up", std::nullopt},                  {"n", std::nullopt},
      {"north east", std::nullopt},          {"", std::nullopt},
      {"NÖRTH", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_resize_direction(c.text), c.edge) << c.text;
}

}  // namespace
}  // namespace vexlo::teleprompter
