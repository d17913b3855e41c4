#include "vexlo/ocr/text/word_gaps.h"

#include <algorithm>

#include "vexlo/ocr/text/glued_words.h"
#include "vexlo/ocr/text/text_chars.h"

namespace vexlo::ocr {

std::uint32_t word_gap_threshold(std::uint32_t median_letter_gap) {
  return std::max<std::uint32_t>(2 * median_letter_gap + 1, 3);
}

std::string restore_word_spaces(const OcrRgbaImage& image, std::string_view text, const OcrBox& box,
                                const std::vector<float>& positions, const std::vector<float>& space_evidence) {
  const std::u32string chars = to_u32(text);
  if (chars.size() < 2 || positions.size() != chars.size() || space_evidence.size() != chars.size()) {
    return std::string(text);
  }
  // A box on its side was turned before recognition: its positions run down
  // the box, not along its columns.
  if (!(box.width >= box.height)) return std::string(text);
  const auto columns = block_ink_columns(image, box);
  if (!columns) return std::string(text);

  // The characters that are not white space, each at its crop column; the
  // recogniser's positions are relative to the straightened box.
  struct Glyph {
    std::size_t index = 0;
    float column = 0;
    bool spaced = false;  // the recogniser wrote a space before it
  };
  std::vector<Glyph> glyphs;
  bool pending = false;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (is_ocr_whitespace(chars[i])) {
      pending = true;
      continue;
    }
    const float column = box.x + positions[i] * box.width - static_cast<float>(columns->left);
    glyphs.push_back(Glyph{i, column, pending && !glyphs.empty()});
    pending = false;
  }
  const std::size_t n = glyphs.size();
  if (n < 2) return std::string(text);

  // Each ink gap belongs to the two characters its centre falls between;
  // the widest one sets the gap of that pair.
  const std::vector<InkGap> gaps = ink_gaps(*columns);
  std::vector<std::size_t> owner(gaps.size(), 0);
  std::vector<std::uint32_t> widest(n, 0);
  for (std::size_t g = 0; g < gaps.size(); ++g) {
    const float centre = (static_cast<float>(gaps[g].start) + static_cast<float>(gaps[g].end)) * 0.5f;
    std::size_t k = 0;
    while (k < n && glyphs[k].column < centre) ++k;
    owner[g] = k;
    if (k >= 1 && k < n) widest[k] = std::max(widest[k], gaps[g].length());
  }
  std::vector<std::uint32_t> letter_gaps;
  std::vector<float> pitches;
  for (std::size_t k = 1; k < n; ++k) {
    if (!glyphs[k].spaced) letter_gaps.push_back(widest[k]);
    pitches.push_back(glyphs[k].column - glyphs[k - 1].column);
  }
  if (letter_gaps.empty()) return std::string(text);
  std::nth_element(letter_gaps.begin(), letter_gaps.begin() + letter_gaps.size() / 2, letter_gaps.end());
  const std::uint32_t threshold = word_gap_threshold(letter_gaps[letter_gaps.size() / 2]);
  // The recogniser places a character a little off its ink, most of all a
  // narrow one (":" "." "1"): a doubted pair also takes a gap that lies
  // within a third of a character's pitch outside it, unless that gap
  // belongs to a word break the recogniser wrote.
  std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
  const float slack = std::max(pitches[pitches.size() / 2], 0.0f) / 3.0f;
  const auto doubted_gap = [&](std::size_t k) {
    std::uint32_t best = widest[k];
    for (std::size_t g = 0; g < gaps.size(); ++g) {
      if (owner[g] >= 1 && owner[g] < n && glyphs[owner[g]].spaced) continue;
      const float centre = (static_cast<float>(gaps[g].start) + static_cast<float>(gaps[g].end)) * 0.5f;
      if (centre >= glyphs[k - 1].column - slack && centre <= glyphs[k].column + slack) {
        best = std::max(best, gaps[g].length());
      }
    }
    return best;
  };

  std::vector<bool> space_before(chars.size(), false);
  bool any = false;
  for (std::size_t k = 1; k < n; ++k) {
    const Glyph& g = glyphs[k];
    if (g.spaced || space_evidence[g.index] < kWordGapEvidence || doubted_gap(k) < threshold) continue;
    space_before[g.index] = true;
    any = true;
  }
  if (!any) return std::string(text);
  std::u32string out;
  out.reserve(chars.size() + 8);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (space_before[i]) out.push_back(U' ');
    out.push_back(chars[i]);
  }
  return to_utf8(out);
}

}  // namespace vexlo::ocr
