/*
 * Supplies the measurements for splitting glued words: relative glyph widths, which share out a
 * line's pixels among its characters, and per-channel and distance planes of packed RGB samples,
 * from which the background colour and ink threshold are found.
 */
#include "vexlo/ocr/text/glyph_widths.h"

#include <algorithm>
#include <cstdlib>

namespace vexlo::ocr {

// The factors are relative to an ordinary lower-case letter at 1, so only their ratios matter:
// "Will" comes to 1.42 + 3 * 0.48 = 2.86 and "menu" to 4.42.
float ocr_char_width_factor(char32_t c) {
  switch (c) {
    case U'!': case U'1': case U'I': case U'i': case U'l': case U'|':
    case 0x0406: case 0x0407: case 0x0456: case 0x0457:
      return 0.48f;
    case U'%': case U'@': case U'M': case U'W': case U'm': case U'w':
    case 0x0416: case 0x0428: case 0x0429: case 0x042B: case 0x042E:
    case 0x0436: case 0x0448: case 0x0449: case 0x044B: case 0x044E:
      return 1.42f;
    case U'\'': case U',': case U'.': case U':': case U';': case U'`': case 0x2019:
      return 0.34f;
    case U'(': case U')': case U'[': case U']': case U'{': case U'}': case 0x00AB: case 0x00BB:
      return 0.55f;
    case U'-': case U'_': case 0x2013: case 0x2014:
      return 0.72f;
    case U'J': case U'f': case U'j': case U'r': case U't':
      return 0.68f;
    default:
      // Only A to Z get the capital's width; a Cyrillic capital not listed above counts as 1.
      return (c >= U'A' && c <= U'Z') ? 1.12f : 1.0f;
  }
}

std::vector<float> ocr_char_width_factors(std::u32string_view text) {
  std::vector<float> out;
  out.reserve(text.size());
  for (char32_t c : text) out.push_back(ocr_char_width_factor(c));
  return out;
}

namespace {
// Pixels are three bytes each, without alpha, and channel must be 0 to 2. An incomplete pixel at
// the end is dropped.
std::vector<std::uint8_t> plane(std::basic_string_view<std::uint8_t> pixels, std::size_t channel) {
  std::vector<std::uint8_t> out;
  out.reserve(pixels.size() / 3);
  for (std::size_t i = 0; i + 3 <= pixels.size(); i += 3) out.push_back(pixels[i + channel]);
  return out;
}
}  // namespace

std::vector<std::uint8_t> rgb_red_plane(std::basic_string_view<std::uint8_t> p) { return plane(p, 0); }
std::vector<std::uint8_t> rgb_green_plane(std::basic_string_view<std::uint8_t> p) { return plane(p, 1); }
std::vector<std::uint8_t> rgb_blue_plane(std::basic_string_view<std::uint8_t> p) { return plane(p, 2); }

std::vector<std::uint8_t> rgb_distance_plane(std::basic_string_view<std::uint8_t> pixels,
                                             const std::array<std::uint8_t, 3>& reference) {
  std::vector<std::uint8_t> out;
  out.reserve(pixels.size() / 3);
  for (std::size_t i = 0; i + 3 <= pixels.size(); i += 3) {
    int d = 0;
    // The largest channel difference is the distance, the same measure block_ink_columns applies
    // to each pixel, so its threshold fits both. Pixel (12, 40, 5) against (10, 10, 10) gives 30.
    // The value cannot exceed 255.
    for (std::size_t ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(int(pixels[i + ch]) - int(reference[ch])));
    out.push_back(static_cast<std::uint8_t>(d));
  }
  return out;
}

}  // namespace vexlo::ocr
