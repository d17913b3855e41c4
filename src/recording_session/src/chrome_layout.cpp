/*
 * Computes where the parts drawn around a recording region go: the control bar, the countdown
 * square, the ring for grabbing the frame and its outline. The functions depend on their arguments
 * alone and share no state. The bar, countdown and ring scale their nominal sizes by a factor
 * meant to be at least 1, and the bar and countdown do their sums in 64 bits before saturating to
 * 32.
 */
#include "vexlo/recording_session/chrome_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexlo::recording_session {
namespace {

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t sat(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kI32Min, kI32Max)); }

// Rounds half upwards for these positive sizes: 366 at 1.25 is 457.5 and gives 458. The negated
// test also sends a NaN to 0, which a plain v <= 0 would let through to the cast.
std::uint32_t round_size(double logical, double scale) {
  const double v = std::round(logical * scale);
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(v);
}

// A scale that is not a number counts as absent; the result is at least 1.
double larger_scale(double base, std::optional<double> other) {
  double s = base;
  if (other && !std::isnan(*other)) s = std::max(s, *other);
  return std::max(s, 1.0);
}

}  // namespace

ChromeRect controls_placement(const RecordingRegion& region, const std::optional<ChromeMonitor>& monitor,
                              std::optional<double> window_scale) {
  const double region_scale = std::isnan(region.scaleFactor) ? 1.0 : static_cast<double>(region.scaleFactor);
  const double s0 = std::max(monitor ? monitor->scale : region_scale, 1.0);
  const double s = larger_scale(s0, window_scale);
  const std::uint32_t w = round_size(366, s), h = round_size(54, s), g = round_size(10, s);

  const std::int64_t rl = region.x, rt = region.y;
  const std::int64_t rr = sat(rl + region.width), rb = sat(rt + region.height);
  const std::int64_t ml = monitor ? monitor->x : rl, mt = monitor ? monitor->y : rt;
  const std::int64_t mr = monitor ? sat(ml + monitor->width) : rr, mb = monitor ? sat(mt + monitor->height) : rb;
  // The region counts as filling the monitor if each edge is within 2 pixels of the monitor's edge
  // or beyond it.
  const bool fills = rt <= mt + 2 && rl <= ml + 2 && rr >= mr - 2 && rb >= mb - 2;

  // Centres the bar on the region. A region narrower than the bar gives a negative shift, (200 -
  // 366) / 2 = -83, and the clamp then brings the bar back onto the monitor.
  std::int64_t x = rl + (static_cast<std::int64_t>(region.width) - static_cast<std::int64_t>(w)) / 2;
  const std::int64_t lo = ml + g, hi = mr - static_cast<std::int64_t>(w) - g;
  // A monitor narrower than the bar and two gaps: the bar keeps the gap
  // from the monitor's left edge.
  x = hi < lo ? lo : std::clamp(x, lo, hi);

  std::int64_t y;
  // Tries the places in order: inside the top of a filled monitor, below the region, above it, and
  // last inside its top edge. On a monitor from 0 to 1080 at scale 1, a region ending at 900 puts
  // the bar at 910. One from 200 to 1060 has no room below, since 1060 + 64 exceeds 1070, so the
  // bar goes above at 136.
  if (fills) y = mt + g;
  else if (rb + g + h <= mb - g) y = rb + g;
  else if (rt - static_cast<std::int64_t>(h) - g >= mt + g) y = rt - h - g;
  else y = rt + g;
  return {sat(x), sat(y), w, h};
}

ChromeRect countdown_placement(const RecordingRegion& region) {
  const double scale = std::isnan(region.scaleFactor) ? 1.0 : std::max(static_cast<double>(region.scaleFactor), 1.0);
  const std::uint32_t side = round_size(188, scale);
  // The width is widened to a signed type first. A region 100 wide then gives (100 - 188) / 2 =
  // -44, and the square sticks out evenly on both sides.
  const std::int64_t dx = sat(static_cast<std::int64_t>(region.width) - side) / 2;
  const std::int64_t dy = sat(static_cast<std::int64_t>(region.height) - side) / 2;
  return {sat(region.x + dx), sat(region.y + dy), side, side};
}

// The rectangles are relative to the region's own top left corner, not to the desktop.
Result<FrameRing> frame_grab_ring(const RecordingRegion& region, std::optional<double> window_scale) {
  if (region.width > kI32Max || region.height > kI32Max)
    return make_error("RECORDING_FRAME", "Recording frame dimensions invalid");
  const double region_scale = std::isnan(region.scaleFactor) ? 1.0 : static_cast<double>(region.scaleFactor);
  const double s = window_scale && !std::isnan(*window_scale) ? larger_scale(region_scale, window_scale)
                                                               : std::max(region_scale, 1.0);
  const std::int64_t w = region.width, h = region.height;
  const std::int64_t m = std::min(w, h);
  FrameRing ring;
  // Nine units scaled and rounded up, 14 at 1.5, but no more than a quarter of the shorter side:
  // 20 pixels at scale 1 give 5.
  const std::int64_t b = std::min<std::int64_t>(std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(9 * s)), 1),
                                                std::max<std::int64_t>(m / 4, 1));
  // The limit leaves at least 2 pixels between neighbouring corners on sides of 4 or more: a side
  // of 40 allows 19, and 40 - 38 = 2.
  const std::int64_t c = std::min<std::int64_t>(std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(21 * s)), 1),
                                                (std::max<std::int64_t>(m, 4) - 2) / 2);
  ring.border = static_cast<std::int32_t>(b);
  ring.corner = static_cast<std::int32_t>(c);
  auto rect = [](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t btm) {
    return ChromeRect{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t),
                      static_cast<std::uint32_t>(std::max<std::int64_t>(r - l, 0)),
                      static_cast<std::uint32_t>(std::max<std::int64_t>(btm - t, 0))};
  };
  // Top, bottom, left and right edges, then the corners clockwise from the top left. The corners
  // overlap the edges, so a caller has to decide which wins.
  ring.rects = {rect(0, 0, w, b),         rect(0, h - b, w, h),     rect(0, 0, b, h),         rect(w - b, 0, w, h),
                rect(0, 0, c, c),         rect(w - c, 0, w, c),     rect(w - c, h - c, w, h), rect(0, h - c, c, h)};
  return ring;
}

std::vector<ChromeRect> frame_outline(std::uint32_t width, std::uint32_t height, std::uint32_t thickness) {
  const std::int32_t w = static_cast<std::int32_t>(std::min<std::uint32_t>(width, kI32Max));
  const std::int32_t h = static_cast<std::int32_t>(std::min<std::uint32_t>(height, kI32Max));
  const std::int32_t t = static_cast<std::int32_t>(std::min<std::uint32_t>(thickness, kI32Max));
  // Once two opposite bands would touch or cross, as with thickness 5 on a width of 10, one filled
  // rectangle replaces them.
  if (2 * static_cast<std::int64_t>(t) >= w || 2 * static_cast<std::int64_t>(t) >= h)
    return {ChromeRect{0, 0, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}};
  const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h), ut = static_cast<std::uint32_t>(t);
  return {{0, 0, uw, ut}, {0, h - t, uw, ut}, {0, 0, ut, uh}, {w - t, 0, ut, uh}};
}

}  // namespace vexlo::recording_session
