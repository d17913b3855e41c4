#pragma once
// The engine draws whole frames only. Scaling every time of a document by an
// integer K (frame rate, in and out points, layer start times, keyframe and
// marker times) makes frame f/K of the original a whole frame f.

#include <cstdint>
#include <optional>

#include "json_tree.h"

namespace vexlo::lottie {

// The engine's frame numbers are 32-bit floats inside; K·T stays within the
// range where whole numbers are exact.
inline constexpr double kMaxScaledFrames = 16777216.0;  // 2^24

void scale_lottie_timeline(json::Node& root, std::uint32_t k);

// The scale that makes `frame` whole, preferring multiples of `current` so
// frames already whole stay whole; none when no scale up to the bound works
// (the nearest whole frame of the largest usable scale is drawn then).
std::uint32_t choose_timeline_scale(double frame, std::uint32_t current, double last_frame);

// True when frame · k is within a hundredth of a whole number.
bool frame_is_whole(double frame, std::uint32_t k);

}  // namespace vexlo::lottie
