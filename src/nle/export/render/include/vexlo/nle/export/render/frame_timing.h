#pragma once
// Frame times of the render loop, exact in 128-bit arithmetic so rounding
// never accumulates: sample times and durations in 100 ns units, scene and
// progress times in microseconds. `fps` is at least 1 everywhere but in
// export_frame_count, which treats 0 as 1.

#include <cstdint>

namespace vexlo::nle::export_render {

struct FrameTimes {
  std::uint64_t t100 = 0;         // sample time
  std::uint64_t end100 = 0;       // end of the sample
  std::uint64_t sceneTimeUs = 0;  // the scene drawn
  std::uint64_t outTimeUs = 0;    // progress after the frame
};

// Frames whose start, rounded to the microsecond, lies before the duration.
std::uint64_t export_frame_count(std::uint64_t duration_us, std::uint32_t fps);
FrameTimes export_frame_times(std::uint64_t frame, std::uint32_t fps, std::uint64_t duration_us);

}  // namespace vexlo::nle::export_render
