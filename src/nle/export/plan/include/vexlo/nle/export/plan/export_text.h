#pragma once
// Numbers as FFmpeg filter texts read them, and the frame timing of an export.
// Filter texts never hold an exponent and never depend on the locale.

#include <cstdint>
#include <string>

namespace vexlo::nle::export_plan {

// Fixed-point text with exactly `decimals` digits after the point (not
// finite: 0 with those decimals, so a broken number never breaks the graph).
std::string fixed_text(double value, int decimals);
// Whole microseconds as seconds with six decimals, exact (5250000 -> 5.250000).
std::string seconds_text(std::uint64_t microseconds);
// The shortest decimal that reads back to the same double, never an
// exponent (118.0 -> 118, 0.72 -> 0.72).
std::string shortest_text(double value);

// Frames that start before the end of `duration_us` at numerator/denominator
// frames per second, with half a microsecond of tolerance so that a duration
// ending exactly on a frame boundary gains no frame; at least 1. 128-bit
// arithmetic, saturating.
std::uint64_t export_frame_count(std::uint64_t duration_us, std::uint64_t numerator, std::uint64_t denominator);
// That many whole frames in microseconds, rounded up.
std::uint64_t frame_aligned_duration_us(std::uint64_t duration_us, std::uint64_t numerator,
                                        std::uint64_t denominator);
// "fps/1" (fps at least 1) for an explicit output rate, else "num/den".
std::string frame_rate_text(bool explicit_rate, std::uint32_t explicit_fps, std::uint64_t numerator,
                            std::uint64_t denominator);

}  // namespace vexlo::nle::export_plan
