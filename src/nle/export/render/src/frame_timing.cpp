/*
 * Turns a duration and frame rate into a frame count and each frame's times, using 128-bit
 * products so that large inputs clamp instead of wrapping.
 */
#include "vexlo/nle/export/render/frame_timing.h"

#include <algorithm>

namespace vexlo::nle::export_render {

namespace {

using u128 = unsigned __int128;
constexpr std::uint64_t kI64Max = 9223372036854775807ull;

std::uint64_t clamp_u64(u128 v, std::uint64_t limit) { return v > limit ? limit : static_cast<std::uint64_t>(v); }

}  // namespace

// Rounds up (duration - 0.5 us) * fps / 1000000, doubled to stay in integers: 1000000 us at 30 fps
// gives 30 frames, 1000001 us gives 31. A zero duration still gives one.
std::uint64_t export_frame_count(std::uint64_t duration_us, std::uint32_t fps) {
  const std::uint64_t twice = duration_us > UINT64_MAX / 2 ? UINT64_MAX : duration_us * 2;
  const u128 numerator = u128(std::max<std::uint64_t>(twice, 1) - 1) * std::max<std::uint32_t>(fps, 1);
  const u128 frames = (numerator + 1999999) / 2000000;
  return std::max<std::uint64_t>(1, clamp_u64(frames, UINT64_MAX));
}

// Needs a nonzero fps. The end uses the next frame's start formula, so neighbouring samples meet
// without gaps.
FrameTimes export_frame_times(std::uint64_t frame, std::uint32_t fps, std::uint64_t duration_us) {
  FrameTimes t;
  t.t100 = clamp_u64(u128(frame) * 10000000u / fps, kI64Max);
  t.sceneTimeUs = clamp_u64(u128(frame) * 1000000u / fps, std::max<std::uint64_t>(duration_us, 1) - 1);
  const u128 end = std::min(u128(frame + 1) * 10000000u / fps, u128(duration_us) * 10u);
  t.end100 = clamp_u64(end, kI64Max);
  // Progress stays in 64 bits: a frame number that overflows here lies far
  // beyond any duration the loop reaches.
  t.outTimeUs = std::min<std::uint64_t>((frame + 1) * 1000000ull / fps, duration_us);
  return t;
}

}  // namespace vexlo::nle::export_render
