/*
 * Writes numbers, times and frame rates as text and converts durations to whole frames. The frame
 * arithmetic uses integers throughout, widened to 128 bits and saturating, so long exports gather
 * no rounding error. Aligning a duration first counts its frames and then converts that count
 * back.
 */
#include "vexlo/nle/export/plan/export_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "vexlo/core/decimal_text.h"

namespace vexlo::nle::export_plan {
namespace {

using u128 = unsigned __int128;
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

u128 mul_saturating(u128 a, u128 b) {
  u128 out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return ~u128{0};
  return out;
}

u128 ceil_div(u128 a, u128 b) { return a / b + (a % b != 0 ? 1 : 0); }

std::uint64_t to_u64(u128 v) { return v > kMaxU64 ? kMaxU64 : static_cast<std::uint64_t>(v); }

}  // namespace

std::string fixed_text(double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  // A negative zero prints as "-0.000"; FFmpeg reads it, but it reads badly.
  if (value == 0) value = 0;
  std::string out = fixed_decimal(value, decimals);
  // A value that rounds to zero at this precision keeps no sign either.
  if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

// Integer arithmetic keeps every microsecond: 1500000 gives "1.500000" and 42 gives "0.000042".
std::string seconds_text(std::uint64_t microseconds) {
  std::string fraction = std::to_string(microseconds % 1000000);
  fraction.insert(0, 6 - fraction.size(), '0');
  return std::to_string(microseconds / 1000000) + "." + fraction;
}

std::string shortest_text(double value) {
  if (!std::isfinite(value)) return "0";
  // Fixed notation of the largest double takes 309 digits and the tiniest stay well below 400
  // characters, so the buffer suffices.
  std::array<char, 400> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

std::uint64_t export_frame_count(std::uint64_t duration_us, std::uint64_t numerator, std::uint64_t denominator) {
  numerator = std::max<std::uint64_t>(numerator, 1);
  denominator = std::max<std::uint64_t>(denominator, 1);
  const std::uint64_t doubled = duration_us > kMaxU64 / 2 ? kMaxU64 : duration_us * 2;
  // Working in half microseconds takes half a microsecond off before rounding up, so a duration
  // that was itself rounded up gains no extra frame: 66,667 us at 30/1 gives 2 frames, where a
  // plain ceiling would give 3.
  const u128 span = doubled == 0 ? 0 : doubled - 1;
  const u128 frames = ceil_div(mul_saturating(span, numerator), mul_saturating(2000000, denominator));
  return std::max<std::uint64_t>(1, to_u64(frames));
}

std::uint64_t frame_aligned_duration_us(std::uint64_t duration_us, std::uint64_t numerator,
                                        std::uint64_t denominator) {
  const std::uint64_t frames = export_frame_count(duration_us, numerator, denominator);
  numerator = std::max<std::uint64_t>(numerator, 1);
  denominator = std::max<std::uint64_t>(denominator, 1);
  // Rounds up to a whole microsecond: 2 frames at 30/1 last 66,667 us.
  return to_u64(ceil_div(mul_saturating(mul_saturating(frames, denominator), 1000000), numerator));
}

std::string frame_rate_text(bool explicit_rate, std::uint32_t explicit_fps, std::uint64_t numerator,
                            std::uint64_t denominator) {
  // An explicit rate of 0 is written as "1/1"; the other branch passes its ratio on unchecked.
  if (explicit_rate) return std::to_string(std::max<std::uint32_t>(explicit_fps, 1)) + "/1";
  return std::to_string(numerator) + "/" + std::to_string(denominator);
}

}  // namespace vexlo::nle::export_plan
