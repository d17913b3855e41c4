// Placement arithmetic of the quick-access button; platform-free, the
// window move itself goes through the window chrome.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>

#include "vexlo/platform/window_chrome.h"

namespace vexlo::platform {
namespace {

// round(value) as a 32-bit integer, saturating; NaN counts as 0.
int to_pixels(double value) {
  // Tested first because NaN fails both range comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(value)) return 0;
  // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
  const double r = std::round(value);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<int>(r);
}

// Saturating 32-bit sums and differences: positions near the limits must
// not wrap around.
int add_sat(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a + b;
  if (r > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (r < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<int>(r);
}

// Pulls value onto a bound at most distance away, inclusive. The low bound is tested first and
// wins when both are near; widening to long long keeps the subtraction from overflowing.
int snap(int value, int low, int high, int distance) {
  if (std::llabs(static_cast<long long>(value) - low) <= distance) return low;
  if (std::llabs(static_cast<long long>(high) - value) <= distance) return high;
  return value;
}

}  // namespace

// At scale 1.25 the side is 80 collapsed and 350 expanded. A zero, negative or NaN scale yields 1,
// so the window never gets an empty size.
int quick_overlay_side(double scale, bool expanded) {
  const int side = to_pixels((expanded ? 280.0 : 64.0) * scale);
  return side < 1 ? 1 : side;
}

std::pair<int, int> clamp_quick_overlay_position(const std::vector<MonitorInfo>& monitors, int x, int y) {
  if (monitors.empty()) return {x, y};
  const MonitorInfo* m = &monitors.front();
  for (const MonitorInfo& candidate : monitors) {
    // The far edges are exclusive, so with monitors starting at 0 and 1920, x = 1920 belongs to
    // the second. A point on no monitor stays with the first in the list.
    if (x >= candidate.x && static_cast<std::int64_t>(x) < static_cast<std::int64_t>(candidate.x) + candidate.width &&
        y >= candidate.y && static_cast<std::int64_t>(y) < static_cast<std::int64_t>(candidate.y) + candidate.height) {
      m = &candidate;
      break;
    }
  }
  const double s = m->scale;
  const int margin = to_pixels(10 * s);
  const int snap_distance = to_pixels(22 * s);
  const int button = to_pixels(64 * s);
  const int min_x = add_sat(m->x, margin);
  // With a monitor at 0, 1920 wide and scale 1, x runs from 10 to 1846; 1830 is 16 short of that
  // end, within 22, and snaps to 1846.
  const int max_x = add_sat(add_sat(m->x, m->width), -static_cast<std::int64_t>(add_sat(margin, button)));
  const int min_y = add_sat(m->y, margin);
  const int max_y = add_sat(add_sat(m->y, m->height), -static_cast<std::int64_t>(add_sat(margin, button)));
  // On a monitor too small for button and margins max_x falls below min_x; the inner max then pins
  // the button to min_x.
  const int cx = std::min(std::max(x, min_x), std::max(min_x, max_x));
  const int cy = std::min(std::max(y, min_y), std::max(min_y, max_y));
  return {snap(cx, min_x, max_x, snap_distance), snap(cy, min_y, max_y, snap_distance)};
}

Status move_quick_overlay_window(std::string_view label, double scale, std::pair<int, int> expanded_origin, int x,
                                 int y, bool expanded) {
  const int side = quick_overlay_side(scale, expanded);
  // Expanded, x and y are ignored; neither origin is clamped here.
  const std::pair<int, int> at = expanded ? expanded_origin : std::pair<int, int>{x, y};
  return move_resize_window(label, at.first, at.second, side, side);
}

}  // namespace vexlo::platform
