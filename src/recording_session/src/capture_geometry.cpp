/*
 * Turns a selection given as fractions of a monitor into a recording region in desktop pixels,
 * with even sides of at least 16.
 */
#include "vexlo/recording_session/capture_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexlo::recording_session {

namespace {
constexpr std::uint32_t kMinimumSide = 16;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Half away from zero, then into 0..u32 max.
std::uint64_t to_pixel(double fraction, std::uint32_t extent) {
  const double v = std::round(clamp01(fraction) * static_cast<double>(extent));
  return static_cast<std::uint64_t>(std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

// The sum is made in 64 bits and capped at the top only, as the offset is never negative.
std::int32_t saturating_offset(std::int32_t origin, std::uint64_t offset) {
  const std::int64_t sum = static_cast<std::int64_t>(origin) + static_cast<std::int64_t>(offset);
  return static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}
}  // namespace

Result<recording::RecordingRegion> validate_capture_geometry(const CaptureMonitor& m, const SelectionFraction& s) {
  // Tested first, because a NaN would pass through the clamp and has no defined conversion to an
  // integer.
  const bool finite = std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.width) && std::isfinite(s.height);
  if (!finite || m.width == 0 || m.height == 0 || !std::isfinite(m.scaleFactor) || !(m.scaleFactor > 0.0f))
    return make_error("RECORDING_GEOMETRY", "invalid capture geometry");
  const std::uint64_t left = to_pixel(s.x, m.width), top = to_pixel(s.y, m.height);
  // The far edge is clamped before the size is taken, which cuts off what lies outside the
  // monitor. On a width of 1920, x 0.9 and width 0.5 give 1728 and 1920, so 192 pixels.
  const std::uint64_t right = to_pixel(s.x + s.width, m.width), bottom = to_pixel(s.y + s.height, m.height);
  const std::uint64_t width = right > left ? right - left : 0;
  const std::uint64_t height = bottom > top ? bottom - top : 0;
  if (width < kMinimumSide || height < kMinimumSide) return make_error("RECORDING_GEOMETRY", "capture area is too small");
  recording::RecordingRegion region;
  region.screenNumber = m.screenNumber;
  region.x = saturating_offset(m.x, left);
  region.y = saturating_offset(m.y, top);
  // Clearing the lowest bit rounds down to even, 961 to 960. The minimum is even itself, so the
  // result cannot fall below it.
  region.width = static_cast<std::uint32_t>(width) & ~1u;
  region.height = static_cast<std::uint32_t>(height) & ~1u;
  region.scaleFactor = m.scaleFactor;
  return region;
}

}  // namespace vexlo::recording_session
