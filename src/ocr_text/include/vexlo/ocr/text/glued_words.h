#pragma once
// Splitting a block read as one run of characters ("PAUSEDGAME") at the wide
// ink-free column runs of its pixels.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/ocr/text/ocr_pipeline_types.h"

namespace vexlo::ocr {

struct InkGap {
  std::uint32_t start = 0;  // first ink-free column
  std::uint32_t end = 0;    // column after the last one
  std::uint32_t length() const { return end - start; }
};

// The text with spaces inserted at word gaps, or with normalised spacing when
// the image gives no reason to split.
std::string split_glued_words_by_image(const OcrRgbaImage& image, std::string_view text, const OcrBox& box,
                                       const std::vector<float>& positions);

std::string split_by_char_positions(std::u32string_view characters, const std::vector<InkGap>& gaps,
                                    std::uint32_t first, std::uint32_t last, const std::vector<float>& positions);
std::string split_by_width_estimates(std::u32string_view characters, const std::vector<std::uint32_t>& segment_widths);
std::string insert_spaces_at(std::u32string_view characters, const std::vector<std::size_t>& breaks);

}  // namespace vexlo::ocr
