// The byte tables of the authored path's transfers, built once from the
// formulas themselves.
#include "byte_transfer.h"

namespace vexlo::nle::export_render::scene {

namespace {

float from_bits(std::uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

}  // namespace

ByteTransfer::ByteTransfer(std::uint8_t (*formula)(float)) {
  // Each byte's first float in [0, 1) by bisection over the bits, which
  // order the floats there; kOneBits where no float below 1 reaches it.
  threshold[0] = 0;
  for (int c = 1; c <= 256; ++c) {
    std::uint32_t lo = threshold[c - 1], hi = kOneBits;
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (formula(from_bits(mid)) >= c) hi = mid;
      else lo = mid + 1;
    }
    threshold[c] = c == 256 ? 0xffffffffu : lo;
  }
  usable = true;
  for (std::uint32_t slot = 0; slot < kSlots; ++slot) {
    const std::uint32_t begin = slot << kSlotShift, last = begin + ((1u << kSlotShift) - 1);
    first[slot] = formula(from_bits(begin));
    const std::uint8_t end = formula(from_bits(last));
    // The slot's first and last floats must agree with its thresholds:
    // at most one byte more at its end, where the next byte starts inside.
    const bool one = end == first[slot] && threshold[first[slot] + 1] > last;
    const bool two = end == first[slot] + 1 && threshold[end] > begin && threshold[end] <= last &&
                     (end == 255 || threshold[end + 1] > last);
    if (!(one || two)) usable = false;
  }
  full_to_two = formula(1.0f) == 255 && formula(from_bits(kTwoBits - 1)) == 255;
}

const ByteTransfer& shown_bytes() {
  static const ByteTransfer table(shown_byte_formula);
  return table;
}

const ByteTransfer& encoded_bytes() {
  static const ByteTransfer table(encoded_byte_formula);
  return table;
}

}  // namespace vexlo::nle::export_render::scene
