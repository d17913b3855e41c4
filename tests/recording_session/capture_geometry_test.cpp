// The chosen area, in fractions of a monitor, turned into desktop pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexlo/recording_session/capture_geometry.h"

namespace vexlo::recording_session {
namespace {

TEST(CaptureGeometry, TableOfSelections) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const CaptureMonitor second{1, 1920, 0, 1920, 1080, 1.0f};
  struct Case {
    const char* name;
    CaptureMonitor monitor;
    SelectionFraction selection;
    const char* refusal;  // empty: accepted
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
  };
  const Case cases[] = {
      {"second monitor", second, {0.1, 0.1, 0.3, 0.2}, "", 2112, 108, 576, 216},
      {"odd width 577 becomes 576", {0, 0, 0, 577, 100, 1.0f}, {0, 0, 1, 1}, "", 0, 0, 576, 100},
      {"width 15 refused", {0, 0, 0, 15, 100, 1.0f}, {0, 0, 1, 1}, "capture area is too small"},
      {"width 16 accepted", {0, 0, 0, 16, 100, 1.0f}, {0, 0, 1, 1}, "", 0, 0, 16, 100},
      {"past the edge is clamped", second, {0.5, 0.5, 0.9, 0.9}, "", 2880, 540, 960, 540},
      {"wholly outside", second, {1.2, 0.1, 0.3, 0.3}, "capture area is too small"},
      {"NaN", second, {kNaN, 0.1, 0.3, 0.3}, "invalid capture geometry"},
      {"infinite height", second, {0.1, 0.1, 0.3, kInf}, "invalid capture geometry"},
      {"monitor width 0", {0, 0, 0, 0, 1080, 1.0f}, {0, 0, 1, 1}, "invalid capture geometry"},
      {"monitor height 0", {0, 0, 0, 1920, 0, 1.0f}, {0, 0, 1, 1}, "invalid capture geometry"},
      {"scale 0", {0, 0, 0, 1920, 1080, 0.0f}, {0, 0, 1, 1}, "invalid capture geometry"},
      {"scale below 0", {0, 0, 0, 1920, 1080, -1.0f}, {0, 0, 1, 1}, "invalid capture geometry"},
      {"scale NaN", {0, 0, 0, 1920, 1080, std::nanf("")}, {0, 0, 1, 1}, "invalid capture geometry"},
      {"scale infinite", {0, 0, 0, 1920, 1080, std::numeric_limits<float>::infinity()}, {0, 0, 1, 1},
       "invalid capture geometry"},
      {"origin saturates", {0, std::numeric_limits<std::int32_t>::max() - 10, 0, 1920, 1080, 1.0f}, {0.5, 0, 0.5, 1}, "",
       std::numeric_limits<std::int32_t>::max(), 0, 960, 1080},
  };
  for (const Case& c : cases) {
    auto got = validate_capture_geometry(c.monitor, c.selection);
    if (*c.refusal) {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message, c.refusal) << c.name;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message;
    EXPECT_EQ(got->x, c.x) << c.name;
    EXPECT_EQ(got->y, c.y) << c.name;
    EXPECT_EQ(got->width, c.width) << c.name;
    EXPECT_EQ(got->height, c.height) << c.name;
    EXPECT_EQ(got->screenNumber, c.monitor.screenNumber) << c.name;
    EXPECT_FALSE(got->window) << c.name;
  }
}

}  // namespace
}  // namespace vexlo::recording_session
