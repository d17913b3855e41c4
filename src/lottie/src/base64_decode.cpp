// Strict standard base64 for inline images (white space is removed by the
// caller).
#include "image_asset.h"

#include "vexlo/core/base64.h"

namespace vexlo::lottie {
namespace {

Error fail(std::string what) { return asset_refusal(std::move(what)); }

}  // namespace

// Padding may be left out, but if present it must fill the last group of four: "QQ==" and "QQ"
// both give "A", while "QQ=" is refused.
Result<std::string> decode_base64_payload(std::string_view text) {
  std::size_t end = text.size();
  std::size_t padding = 0;
  while (end > 0 && text[end - 1] == '=' && padding < 2) {
    --end;
    ++padding;
  }
  if (padding > 0 && text.size() % 4 != 0) return fail("invalid padding");
  const std::size_t rem = end % 4;
  // One leftover character carries six bits, too few for a byte.
  if (rem == 1) return fail("invalid length " + std::to_string(text.size()));
  std::string out;
  out.reserve(end / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const int v = base64_sextet(static_cast<unsigned char>(text[i]));
    if (v < 0) return fail("invalid byte " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " + std::to_string(i));
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // At most one byte is ready per character, since bits never exceeds 6 before the next six are
    // added.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits must be zero, so each byte string has one spelling apart from padding: "QR==" is
  // refused because its last four bits are 0001.
  if ((acc & ((1u << bits) - 1)) != 0) return fail("non-zero trailing bits");
  return out;
}

}  // namespace vexlo::lottie
