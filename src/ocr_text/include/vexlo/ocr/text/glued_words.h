#pragma once
// Splitting a block read as one run of characters ("PAUSEDGAME") at the wide
// ink-free column runs of its pixels.

#include <cstdint>
#include <optional>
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

// The columns of a block's crop (its box rounded outwards, clamped to the
// image) that hold ink against the background estimated from the crop's
// border. Nothing for a crop under 4 × 4 pixels or with fewer than two ink
// columns.
struct InkColumns {
  std::uint32_t left = 0;    // image column of the crop's first column
  std::uint32_t width = 0;   // crop columns
  std::uint32_t height = 0;  // crop rows
  std::vector<bool> ink;     // holds at least max(1, height / 12) ink pixels
  std::vector<bool> touched; // holds any ink pixel
  std::uint32_t first = 0;   // first and last ink column
  std::uint32_t last = 0;
};
std::optional<InkColumns> block_ink_columns(const OcrRgbaImage& image, const OcrBox& box);

// The maximal ink-free column runs strictly between the first and last ink
// column, left to right.
std::vector<InkGap> ink_gaps(const InkColumns& columns);

// The text with spaces inserted at word gaps, or with normalised spacing when
// the image gives no reason to split.
std::string split_glued_words_by_image(const OcrRgbaImage& image, std::string_view text, const OcrBox& box,
                                       const std::vector<float>& positions);

std::string split_by_char_positions(std::u32string_view characters, const std::vector<InkGap>& gaps,
                                    std::uint32_t first, std::uint32_t last, const std::vector<float>& positions);
std::string split_by_width_estimates(std::u32string_view characters, const std::vector<std::uint32_t>& segment_widths);
std::string insert_spaces_at(std::u32string_view characters, const std::vector<std::size_t>& breaks);

}  // namespace vexlo::ocr
