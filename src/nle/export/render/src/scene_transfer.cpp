// The exact sRGB transfer formulas and the tables the kernels interpolate.
#include <algorithm>
#include <cmath>

#include "scene_kernel.h"

namespace vexlo::nle::export_render {

double srgb_to_linear_exact(double v) { return v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double linear_to_srgb_exact(double v) {
  v = std::max(v, 0.0);
  return v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

TransferTables::TransferTables() {
  for (int i = 0; i <= kTransferSteps + 1; ++i) {
    const double t = double(i) / kTransferSteps;
    to_linear[i] = float(srgb_to_linear_exact(t));
    to_srgb[i] = float(linear_to_srgb_exact(t * t));
  }
}

}  // namespace vexlo::nle::export_render
