#pragma once
// The cubic Bezier shared by the value and the expression forms of keyframed
// parameters. The expression builder writes these same formulas as FFmpeg text,
// so both forms must keep the operation order below.

namespace vexlo::nle::detail {

// Missing handle of a "bezier" segment.
inline constexpr double kDefaultHandleSlope = 1.0;
inline constexpr double kDefaultHandleWeight = 0.3333333333333333;
inline constexpr double kMinHandleWeight = 0.001;
inline constexpr double kMaxHandleWeight = 0.999;
// Newton's method on x(u): steps, forward-difference step and the derivative
// magnitude below which the curve counts as flat.
inline constexpr int kNewtonSteps = 5;
inline constexpr double kDerivativeStep = 0.001;
inline constexpr double kFlatDerivative = 0.00001;

// One coordinate of the curve from 0 to 1 with inner control values p1, p2.
inline double bezier_coordinate(double u, double p1, double p2) {
  return 3 * (1 - u) * (1 - u) * u * p1 + 3 * (1 - u) * u * u * p2 + u * u * u;
}

}  // namespace vexlo::nle::detail
