#pragma once
// Where a decoder must be for a source time, in 100-ns units measured from
// the first frame it decoded. Decoding moves forward frame by frame; it
// seeks only when the wanted frame lies behind the current one or more than
// a second ahead, landing half a second early and reading forward, so a key
// frame just before the target is never missed.
//
// Sources read at a constant frame rate (a frame grid) number their frames
// from 0 and give frame k the time ceil(k / rate); a restart at frame k
// begins half a frame before it so the first frame out is k itself.

#include <cstdint>
#include <string>

#include "vexlo/core/frame_rate.h"

namespace vexlo::nle::export_render {

// The source time in 100-ns units plus 5 µs of slack: a frame whose relative
// time is at most this counts as reached.
std::int64_t decode_target_100ns(std::int64_t source_us);

struct DecodeMove {
  bool seek = false;
  // Relative position a seek goes to (half a second before the target, not
  // before 0), and the absolute one (the base time added, saturating).
  std::int64_t relative_100ns = 0;
  std::int64_t absolute_100ns = 0;
};

// current_relative_100ns: the current frame's time minus the base time.
DecodeMove plan_decode_move(std::int64_t source_us, std::int64_t current_relative_100ns, std::int64_t base_100ns);

// a − b and a + b limited to the signed 64-bit range.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

// Frame k's time: ceil(k × den × 10^7 / num), limited to INT64_MAX.
std::int64_t grid_frame_time_100ns(std::uint64_t index, FrameRate rate);
// The frame that holds a position: floor(t × num / (den × 10^7)); t < 0 is 0.
std::uint64_t grid_frame_index(std::int64_t position_100ns, FrameRate rate);
// Where a decoder restarted at frame k > 0 starts reading, in seconds with
// six decimals: den × (k − 0.5) / num. Empty for frame 0 (read from the start).
std::string grid_restart_seconds(std::uint64_t index, FrameRate rate);

}  // namespace vexlo::nle::export_render
