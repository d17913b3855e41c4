/*
 * Works out where the launcher, its separate menu window and the grown launcher go, by arithmetic
 * alone, without touching a window. Logical sizes pass through physical(), while positions and
 * work edges are used unscaled. Rectangles are computed in 64 bits, then pulled into the work area
 * and saturated to 32 bits. Nothing is remembered between calls, so the direction chosen on
 * opening has to be passed back on closing.
 */
#include "vexlo/recording_session/launcher_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexlo::recording_session {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

std::int32_t saturate(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kMin, kMax)); }

// `v` inside [low, high]; a range that is empty keeps `low`, so a rectangle
// larger than the area starts at its left or top edge.
std::int32_t keep_inside(std::int64_t v, std::int64_t low, std::int64_t high) {
  return saturate(std::max(low, std::min(v, high)));
}

}  // namespace

std::optional<std::uint32_t> menu_window_height(std::string_view menu) {
  if (menu == "microphone") return 250;
  if (menu == "countdown") return 142;
  if (menu == "source" || menu == "camera") return 342;
  return std::nullopt;
}

// Logical height of the launcher with the menu inside it. It knows the same names as
// menu_window_height, so a new menu needs a row in both.
std::optional<std::uint32_t> grown_launcher_height(std::string_view menu) {
  if (menu == "microphone") return 310;
  if (menu == "countdown") return 214;
  if (menu == "source" || menu == "camera") return 446;
  return std::nullopt;
}

std::uint32_t physical(double logical, double scale) {
  const double v = std::round(logical * scale);
  // Written as a negation so that NaN also gives 0; the upper check keeps the cast below in range.
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::pair<std::int32_t, std::int32_t> launcher_origin(std::optional<std::pair<int, int>> main_position,
                                                      std::optional<std::pair<int, int>> main_size,
                                                      std::pair<int, int> launcher_size) {
  if (!main_position || !main_size) return {kLauncherFallbackX, kLauncherFallbackY};
  // 32-bit differences, halves truncated toward zero.
  const auto half = [](std::int64_t span, std::int64_t own) { return saturate(span - own) / 2; };
  // A launcher wider than the main window gets a negative offset: widths 300 and 401 give -101 / 2
  // = -50.
  return {saturate(std::int64_t{main_position->first} + half(main_size->first, launcher_size.first)),
          saturate(std::int64_t{main_position->second} + half(main_size->second, launcher_size.second))};
}

ChromeRect menu_window_rect(std::int32_t cx, std::int32_t cy, double scale, std::uint32_t menu_height,
                            std::string_view direction, const WorkEdges& work) {
  const std::uint32_t launcher = physical(kLauncherHeight, scale);
  const std::uint32_t w = physical(kLauncherWidth, scale);
  const std::uint32_t h = physical(menu_height, scale);
  const std::uint32_t gap = physical(kLauncherMenuGap, scale);
  const std::int64_t y0 = direction == "up" ? std::int64_t{cy} - (std::int64_t{h} + gap)
                                            : std::int64_t{cy} + launcher + gap;
  return {keep_inside(cx, work.left, std::int64_t{work.right} - w), keep_inside(y0, work.top, std::int64_t{work.bottom} - h),
          w, h};
}

// Takes a height already scaled, unlike launcher_growth. Only the bottom edge is tested: 800 + 310
// > 1080 gives "up", whatever room there is above.
std::string menu_direction(std::int32_t cy, std::uint32_t grown_height, const WorkEdges& work) {
  return std::int64_t{saturate(std::int64_t{cy} + grown_height)} > work.bottom ? "up" : "down";
}

LauncherGrowth launcher_growth(std::int32_t x, std::int32_t y, std::uint32_t current_height, double scale,
                               std::uint32_t logical_height, bool menu_open,
                               const std::optional<std::string>& direction, const WorkEdges& work) {
  const std::uint32_t w = physical(kLauncherWidth, scale);
  const std::uint32_t h = physical(logical_height, scale);
  std::string d = direction.value_or("down");
  // Growing upward keeps the bottom edge where it is.
  const std::int64_t keep_bottom = std::int64_t{y} + current_height - h;
  std::int64_t top = y;
  if (!menu_open) {
    // Undoes an upward growth: top 590, height 310, shrinking to 100 gives 590 + 310 - 100 = 800.
    // Without "up" the top stays at 590.
    if (d == "up" && current_height >= h) top = keep_bottom;
  } else if (direction) {
    // A given direction is followed even if it does not fit; keep_inside then shifts the window.
    if (d == "up") top = keep_bottom;
  } else if (std::int64_t{y} + h > work.bottom) {
    // Reported back to the caller through the result.
    d = "up";
    top = keep_bottom;
  }
  return {{keep_inside(x, work.left, std::int64_t{work.right} - w), keep_inside(top, work.top, std::int64_t{work.bottom} - h),
           w, h},
          d};
}

}  // namespace vexlo::recording_session
