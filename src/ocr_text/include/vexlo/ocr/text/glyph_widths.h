#pragma once
// Relative glyph widths of recognised characters, and the per-channel views
// of RGB pixel lists that the background estimate of a text box works on.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vexlo::ocr {

float ocr_char_width_factor(char32_t c);
std::vector<float> ocr_char_width_factors(std::u32string_view text);

// A pixel list is RGB triples; a trailing part of fewer than three bytes is
// ignored.
std::vector<std::uint8_t> rgb_red_plane(std::basic_string_view<std::uint8_t> pixels);
std::vector<std::uint8_t> rgb_green_plane(std::basic_string_view<std::uint8_t> pixels);
std::vector<std::uint8_t> rgb_blue_plane(std::basic_string_view<std::uint8_t> pixels);
// Per pixel, the largest absolute channel difference from `reference`.
std::vector<std::uint8_t> rgb_distance_plane(std::basic_string_view<std::uint8_t> pixels,
                                             const std::array<std::uint8_t, 3>& reference);

}  // namespace vexlo::ocr
