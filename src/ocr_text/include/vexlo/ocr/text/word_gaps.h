#pragma once
// Word breaks the recogniser saw but did not write. On clean interface text
// the recogniser often gives its space class some probability at a word gap
// and still lets a letter or the blank win, gluing two words. Where it did,
// the gap between the two characters' columns in the block's pixels decides:
// measured against the same line's gaps between letters, so no dictionary
// is needed ("Ctrl+Alt+R to", "70%", "passkey").

#include <string>
#include <string_view>
#include <vector>

#include "vexlo/ocr/text/ocr_pipeline_types.h"

namespace vexlo::ocr {

// Space probability from which the recogniser's doubt counts.
inline constexpr float kWordGapEvidence = 0.01f;

// The gap that opens a word, in crop columns, given the median gap between
// the line's letters: more than twice it, and at least 3 columns.
std::uint32_t word_gap_threshold(std::uint32_t median_letter_gap);

// `text` as the recogniser read it in `box`, with `positions` and
// `space_evidence` one per character (OcrTextBlock). A space goes in
// before a character whose space evidence reaches kWordGapEvidence and whose
// ink gap from the previous character reaches word_gap_threshold. The text
// comes back unchanged when the lists do not match it, the box stands on its
// side, or its crop holds no ink.
std::string restore_word_spaces(const OcrRgbaImage& image, std::string_view text, const OcrBox& box,
                                const std::vector<float>& positions, const std::vector<float>& space_evidence);

}  // namespace vexlo::ocr
