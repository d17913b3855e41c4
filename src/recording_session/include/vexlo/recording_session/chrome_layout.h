#pragma once
// Where the recording's chrome goes, as arithmetic on physical pixels: the
// control bar beside the recorded area, the countdown in its middle, and
// the frame's grab ring (border strips and corner squares) while the area
// may be changed. The windows themselves are placed by the application.

#include <cstdint>
#include <optional>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/recording/recording_handles.h"

namespace vexlo::recording_session {

using recording::RecordingRegion;

struct ChromeRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const ChromeRect&) const = default;
};

// One monitor as the window system lists it.
struct ChromeMonitor {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  double scale = 1.0;
};

// The control bar: 366 x 54 logical pixels at the larger of the monitor's
// (or, without the monitor, the region's) and the bar window's scale,
// centred under the area, above it when there is no room below, inside
// its top edge when neither fits, and at the top of the screen when the
// area fills the monitor. `monitor` is the one at the region's screen
// number, none when the list has no such entry.
ChromeRect controls_placement(const RecordingRegion& region, const std::optional<ChromeMonitor>& monitor,
                              std::optional<double> window_scale);

// The countdown: 188 logical pixels square at the region's scale, centred
// on the region.
ChromeRect countdown_placement(const RecordingRegion& region);

// The frame's ring while the area may be changed: border `b` and corner
// `c`, and the rectangles (window coordinates) whose union takes the
// pointer: four strips, then four corner squares.
struct FrameRing {
  std::int32_t border = 0, corner = 0;
  std::vector<ChromeRect> rects;
};
// "Recording frame dimensions invalid" for a size past the signed 32-bit range.
Result<FrameRing> frame_grab_ring(const RecordingRegion& region, std::optional<double> window_scale);

// The frame as it is drawn when it only marks the area: a thin ring of
// `thickness` physical pixels (the whole window when it is thinner than that).
std::vector<ChromeRect> frame_outline(std::uint32_t width, std::uint32_t height, std::uint32_t thickness);

}  // namespace vexlo::recording_session
