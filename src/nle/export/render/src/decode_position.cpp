/*
 * Converts times between microseconds, 100-ns units and frame numbers, and decides whether a
 * decoder reads on or seeks. Integer results too large for their type stop at its limit instead of
 * wrapping, so a huge time still compares as late.
 */
#include "decode_position.h"

#include <algorithm>
#include <limits>

#include "vexlo/core/decimal_text.h"

namespace vexlo::nle::export_render {

namespace {
constexpr std::int64_t kMaxScaled = 9223372036854775757;  // leaves room for the 50 of slack
constexpr std::int64_t kSlack = 50;
constexpr std::int64_t kSeekLead = 4999950;          // half a second before the target
constexpr std::int64_t kForwardReach = 10000000;     // a second: further ahead, seeking beats decoding
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::int64_t scaled(std::int64_t source_us) {
  const std::int64_t us = std::max<std::int64_t>(source_us, 0);
  // The limit is tested by division because us * 10 could itself overflow.
  return us > kMaxScaled / 10 ? kMaxScaled : std::min(us * 10, kMaxScaled);
}
}  // namespace

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // An overflow can only go one way for a given sign of b: taking away a negative number overflows
  // upwards.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t decode_target_100ns(std::int64_t source_us) { return scaled(source_us) + kSlack; }

DecodeMove plan_decode_move(std::int64_t source_us, std::int64_t current_relative_100ns, std::int64_t base_100ns) {
  const std::int64_t d = saturating_sub(decode_target_100ns(source_us), current_relative_100ns);
  DecodeMove move;
  // For a source time of 2 s the target is 20000050. A current frame at 10000050 is exactly a
  // second behind and reads on; one at 10000049 seeks to 15000050.
  if (d >= 0 && d <= kForwardReach) return move;
  move.seek = true;
  move.relative_100ns = std::max<std::int64_t>(scaled(source_us) - kSeekLead, 0);
  move.absolute_100ns = saturating_add(base_100ns, move.relative_100ns);
  return move;
}

std::int64_t grid_frame_time_100ns(std::uint64_t index, FrameRate rate) {
  if (rate.numerator == 0) return 0;
  const unsigned __int128 n = static_cast<unsigned __int128>(index) * rate.denominator * 10000000u;
  // Rounding up lets grid_frame_index return the same frame. At 30000/1001, frame 1 gets 333667,
  // which maps back to 1; 333666 would map to 0.
  const unsigned __int128 t = (n + rate.numerator - 1) / rate.numerator;
  return t > static_cast<unsigned __int128>(kMax) ? kMax : static_cast<std::int64_t>(t);
}

std::uint64_t grid_frame_index(std::int64_t position_100ns, FrameRate rate) {
  if (position_100ns <= 0 || rate.denominator == 0) return 0;
  const unsigned __int128 n = static_cast<unsigned __int128>(position_100ns) * rate.numerator;
  const unsigned __int128 k = n / (static_cast<unsigned __int128>(rate.denominator) * 10000000u);
  return k > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(k);
}

std::string grid_restart_seconds(std::uint64_t index, FrameRate rate) {
  if (index == 0 || rate.numerator == 0) return {};
  // Frame 10 at 25/1 restarts at 9.5 / 25 = 0.38 s.
  const double seconds = double(rate.denominator) * (double(index) - 0.5) / double(rate.numerator);
  return fixed_decimal(seconds, 6);
}

}  // namespace vexlo::nle::export_render
