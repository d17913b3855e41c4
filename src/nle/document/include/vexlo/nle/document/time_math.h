#pragma once
// Microsecond arithmetic that cannot overflow. Document times are whole
// microseconds in signed 64 bits and may hold any value the JSON allows, so
// every sum and difference saturates at the type's ends instead of wrapping.

#include <cmath>
#include <cstdint>
#include <limits>

namespace vexlo::nle {

inline constexpr std::int64_t kMinUs = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kMaxUs = std::numeric_limits<std::int64_t>::max();

inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? kMaxUs : kMinUs;
}

inline std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? kMaxUs : kMinUs;
}

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return std::numeric_limits<std::uint64_t>::max();
}

// The exact distance from `from` up to `to` (0 when `to` lies before `from`).
// Any two signed 64-bit times are at most 2^64 - 1 apart, so this never loses
// anything, where a signed difference would overflow.
inline std::uint64_t span_us(std::int64_t from, std::int64_t to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

// A float rounded to the nearest whole microsecond (halves away from zero),
// saturating at the ends; not-a-number gives 0.
inline std::int64_t round_to_us(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // 2^63 is exact in a double; anything at or above it does not fit.
  if (rounded >= 9223372036854775808.0) return kMaxUs;
  if (rounded < -9223372036854775808.0) return kMinUs;
  return static_cast<std::int64_t>(rounded);
}

}  // namespace vexlo::nle
