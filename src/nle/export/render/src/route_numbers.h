#pragma once
// The admission's number rules: a value equal to another within a billionth,
// and unsigned microsecond sums that saturate instead of wrapping.

#include <cmath>
#include <cstdint>

namespace vexlo::nle::export_render::route_numbers {

inline bool within(double x, double v) { return std::abs(x - v) <= 1e-9; }

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace vexlo::nle::export_render::route_numbers
