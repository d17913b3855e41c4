// The sRGB transfer functions the kernels use, tabled: exact at the ends and
// outside [0, 1], interpolated within.
#include <cmath>
#include <vector>
#include <algorithm>

#include "scene_kernel.h"

namespace vexlo::nle {

namespace {

double srgb_to_linear_exact(double v) { return v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double linear_to_srgb_exact(double v) {
  v = std::max(v, 0.0);
  return v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Both transfers over [0, 1] sampled finely enough that linear
// interpolation stays within a few thousandths of an 8-bit step; the
// encoding's steep start is tabled on a square-root scale.
constexpr int kTransferSteps = 8192;

struct TransferTables {
  std::vector<float> to_linear, to_srgb;
  TransferTables() : to_linear(kTransferSteps + 2), to_srgb(kTransferSteps + 2) {
    for (int i = 0; i <= kTransferSteps + 1; ++i) {
      const double t = double(i) / kTransferSteps;
      to_linear[std::size_t(i)] = float(srgb_to_linear_exact(t));
      to_srgb[std::size_t(i)] = float(linear_to_srgb_exact(t * t));
    }
  }
};

const TransferTables& tables() {
  static const TransferTables t;
  return t;
}

float interpolate(const std::vector<float>& table, float position) {
  const int i = int(position);
  const float f = position - float(i);
  return table[std::size_t(i)] + (table[std::size_t(i) + 1] - table[std::size_t(i)]) * f;
}

}  // namespace

float srgb_to_linear(float v) {
  if (!(v > 0)) return v < 0 ? float(srgb_to_linear_exact(v)) : 0.0f;
  if (v >= 1) return float(srgb_to_linear_exact(v));
  return interpolate(tables().to_linear, v * kTransferSteps);
}

float linear_to_srgb(float v) {
  if (!(v > 0)) return 0.0f;
  if (v >= 1) return float(linear_to_srgb_exact(v));
  return interpolate(tables().to_srgb, std::sqrt(v) * kTransferSteps);
}

}  // namespace vexlo::nle
