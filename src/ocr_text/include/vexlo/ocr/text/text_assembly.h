#pragma once
// Turning the merged block list into the text the user gets: lines by
// vertical position, blocks left to right, glued words split, overlapping
// repeats removed, spacing normalised, look-alike letters put into one script.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/ocr/text/ocr_pipeline_types.h"

namespace vexlo::ocr {

struct TextLine {
  std::vector<const OcrTextBlock*> blocks;
  float top = 0;
  float bottom = 0;
};

std::string assemble_ocr_text(const OcrRgbaImage& image, const std::vector<OcrTextBlock>& blocks,
                              bool preserve_line_breaks);
std::optional<std::string> build_line_text(const OcrRgbaImage& image, const TextLine& line);
// What to append for `next`; may shorten `line` (the longer reading wins).
std::string merge_overlapping_texts(std::string& line, std::string_view next_text, const OcrTextBlock& previous,
                                    const OcrTextBlock& next);

std::string fix_text_alphabet(std::string_view text, std::string_view alphabet);
std::string fix_line_alphabet(std::string_view line, std::string_view alphabet, std::uint64_t latin_count,
                              std::uint64_t cyrillic_count);

}  // namespace vexlo::ocr
