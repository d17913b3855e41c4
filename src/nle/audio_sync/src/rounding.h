#pragma once
#include <cmath>
#include <cstdint>

namespace vexlo::nle::audio_sync {

// The parabola through three scores around a peak: the offset of its top,
// within half a step; 0 when the three are (nearly) on a line.
inline double parabolic_offset(double before, double peak, double after) {
  const double p = before - 2.0 * peak + after;
  if (std::fabs(p) < 1e-18) return 0.0;
  const double delta = (before - after) * 0.5 / p;
  return delta < -0.5 ? -0.5 : (delta > 0.5 ? 0.5 : delta);
}

}  // namespace vexlo::nle::audio_sync
