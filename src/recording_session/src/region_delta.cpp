/*
 * Holds the arithmetic for changing a recorded area: it parses handle names, compares regions and
 * applies an offset to a region within its monitor. It keeps no state and works in 64-bit
 * integers, so the 32-bit inputs can't overflow on the way.
 */
#include <algorithm>
#include <cmath>

#include "vexlo/recording_session/region_change.h"

namespace vexlo::recording_session {

Result<RecordingRegionHandle> parse_recording_region_handle(std::string_view name) {
  if (name == "move") return RecordingRegionHandle::Move;
  if (name == "nw") return RecordingRegionHandle::Nw;
  if (name == "ne") return RecordingRegionHandle::Ne;
  if (name == "se") return RecordingRegionHandle::Se;
  if (name == "sw") return RecordingRegionHandle::Sw;
  return make_error("RECORDING_REGION", "Unknown recording region handle");
}

bool same_region(const RecordingRegion& a, const RecordingRegion& b) {
  return a.window == b.window && a.window_id == b.window_id && a.screenNumber == b.screenNumber && a.x == b.x &&
         a.y == b.y && a.width == b.width && a.height == b.height && a.scaleFactor == b.scaleFactor;
}

Result<RecordingRegion> apply_recording_region_delta(const RecordingRegion& r, const MonitorGeometry& m,
                                                     RecordingRegionHandle handle, std::int64_t dx, std::int64_t dy) {
  constexpr std::int64_t kMin = 16;
  if (r.window || r.screenNumber != m.screenNumber || m.width < kMin || m.height < kMin ||
      !std::isfinite(m.scaleFactor) || !(m.scaleFactor > 0))
    return make_error("RECORDING_REGION", "Recording region is not editable");
  const std::int64_t mx = m.x, my = m.y, mr = mx + m.width, mb = my + m.height;
  const std::int64_t rx = r.x, ry = r.y, rr = rx + r.width, rb = ry + r.height;
  // Besides catching a changed monitor, this keeps the clamps below valid, since each lower bound
  // is then no greater than its upper bound.
  if (rx < mx || ry < my || rr > mr || rb > mb || r.width < kMin || r.height < kMin)
    return make_error("RECORDING_REGION", "Recording monitor geometry changed");

  RecordingRegion out = r;
  if (handle == RecordingRegionHandle::Move) {
    // A move keeps the size and stops at the edges. On a monitor from 0 to 1920, x 1700 with width
    // 200 and dx 50 gives 1720, not 1750.
    out.x = static_cast<std::int32_t>(std::clamp(rx + dx, mx, mr - static_cast<std::int64_t>(r.width)));
    out.y = static_cast<std::int32_t>(std::clamp(ry + dy, my, mb - static_cast<std::int64_t>(r.height)));
    return out;
  }
  const bool west = handle == RecordingRegionHandle::Nw || handle == RecordingRegionHandle::Sw;
  const bool north = handle == RecordingRegionHandle::Nw || handle == RecordingRegionHandle::Ne;
  std::int64_t left = rx, right = rr, top = ry, bottom = rb;
  // Only the dragged edge moves, and it stops 16 short of the opposite one.
  if (west) left = std::clamp(rx + dx, mx, rr - kMin);
  else right = std::clamp(rr + dx, rx + kMin, mr);
  if (north) top = std::clamp(ry + dy, my, rb - kMin);
  else bottom = std::clamp(rb + dy, ry + kMin, mb);
  // Sizes round down to even, and the dragged edge takes up the difference. Dragging the west edge
  // from 100 to 105 with the right edge at 300 gives 195, then 194, so left becomes 106.
  const std::int64_t width = (right - left) & ~std::int64_t{1};
  const std::int64_t height = (bottom - top) & ~std::int64_t{1};
  // The edges that stay keep their place.
  if (west) left = right - width;
  if (north) top = bottom - height;
  out.x = static_cast<std::int32_t>(left);
  out.y = static_cast<std::int32_t>(top);
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  return out;
}

}  // namespace vexlo::recording_session
