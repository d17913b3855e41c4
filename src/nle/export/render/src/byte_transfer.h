#pragma once
// The authored path's last steps per channel, from a float to the stored
// byte: unorm(saturate(to_srgb(to_linear(v)))) for a source texel shown as
// it is, unorm(saturate(to_srgb(v))) for a colour worked out in linear
// light. Both run on every channel of every pixel a card covers, and cost
// it more than its filter; both rise with v, so a value's byte is the
// number of the byte's thresholds at or below it. A float in [0, 1) is
// found by its bits: 2^15 neighbouring floats (a span of at most 1/512,
// less the nearer they lie to 0) share a slot holding the byte of the
// first of them, and the one threshold a slot can hold (neighbouring
// thresholds lie farther apart than a slot spans there; the tables check
// it as they are built) tells the others. From 1 up to 2 (a filter's ringing past white) both give
// 255 at each end, so 255 all along. Anything else (negative, 2 and above,
// NaN) takes the formula.
#include <cstdint>
#include <cstring>

#include "scene_math.h"

namespace vexlo::nle::export_render::scene {

// The formulas the tables stand for, as the pixel loops apply them.
[[gnu::always_inline]] inline std::uint8_t shown_byte_formula(float v) {
  return unorm(saturate(saturate(linear_to_srgb(srgb_to_linear(v)))));
}
[[gnu::always_inline]] inline std::uint8_t encoded_byte_formula(float v) { return unorm(saturate(saturate(linear_to_srgb(v)))); }

struct ByteTransfer {
  static constexpr std::uint32_t kOneBits = 0x3f800000u;  // 1.0f
  static constexpr std::uint32_t kTwoBits = 0x40000000u;  // 2.0f
  static constexpr int kSlotShift = 15;
  static constexpr std::uint32_t kSlots = kOneBits >> kSlotShift;
  // The byte of each slot's first float, and the first float (its bits)
  // of each byte (past the last byte: none).
  std::uint8_t first[kSlots];
  std::uint32_t threshold[257];
  // Every slot's floats give at most two bytes, one apart, with the
  // threshold between them; false: every value takes the formula.
  bool usable = false;
  // The formula gives 255 at 1 and below 2.
  bool full_to_two = false;
  explicit ByteTransfer(std::uint8_t (*formula)(float));
};

const ByteTransfer& shown_bytes();
const ByteTransfer& encoded_bytes();

[[gnu::always_inline]] inline std::uint32_t float_bits(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}

// formula(v) by the tables where they hold it (t built from that formula).
template <std::uint8_t (*formula)(float)>
[[gnu::always_inline]] inline std::uint8_t tabled_byte(const ByteTransfer& t, float v) {
  const std::uint32_t bits = float_bits(v);
  if (bits >= ByteTransfer::kOneBits)
    return bits < ByteTransfer::kTwoBits && t.full_to_two ? std::uint8_t(255) : formula(v);
  if (!t.usable) return formula(v);
  const std::uint8_t low = t.first[bits >> ByteTransfer::kSlotShift];
  return std::uint8_t(low + (bits >= t.threshold[low + 1] ? 1 : 0));
}

// shown_byte_formula(v) and encoded_byte_formula(v), by the tables.
[[gnu::always_inline]] inline std::uint8_t shown_byte(const ByteTransfer& t, float v) {
  return tabled_byte<shown_byte_formula>(t, v);
}
[[gnu::always_inline]] inline std::uint8_t encoded_byte(const ByteTransfer& t, float v) {
  return tabled_byte<encoded_byte_formula>(t, v);
}

}  // namespace vexlo::nle::export_render::scene
