// Word breaks the recogniser doubted, decided by the gaps of the block's ink.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_images.h"
#include "vexlo/ocr/text/text_assembly.h"
#include "vexlo/ocr/text/word_gaps.h"

namespace vexlo::ocr {
namespace {

using test::fill_rect;
using test::solid_image;

// "abcdef" as six 3-column glyphs, 1 column apart, with `word_gap` columns
// between c and d; the box covers the whole image.
struct Drawn {
  OcrRgbaImage image;
  std::vector<float> positions;  // each glyph's centre, relative to the box
};

Drawn six_glyphs(std::uint32_t word_gap) {
  std::vector<std::uint32_t> starts;
  std::uint32_t x = 6;
  for (int i = 0; i < 6; ++i) {
    starts.push_back(x);
    x += 3 + (i == 2 ? word_gap : 1);
  }
  Drawn d{solid_image(x + 6, 20, 250, 250, 245), {}};
  for (auto s : starts) {
    fill_rect(d.image, s, 4, s + 3, 16, 30, 30, 30);
    d.positions.push_back((static_cast<float>(s) + 1.5f) / static_cast<float>(d.image.width));
  }
  return d;
}

OcrBox box_over(const OcrRgbaImage& image) { return OcrBox{0, 0, float(image.width), float(image.height)}; }

TEST(OcrWordGaps, DoubtedWideGapsBecomeSpaces) {
  struct Case {
    std::uint32_t gap;
    float evidence;  // of the space class before "d"
    const char* want;
  };
  const std::vector<Case> cases = {
      {6, 0.2f, "abc def"},   // doubted, and the ink shows a word gap
      {6, 0.01f, "abc def"},  // the least doubt that counts
      {6, 0.0f, "abcdef"},    // the recogniser was sure: no space
      {6, 0.009f, "abcdef"},
      {2, 0.4f, "abcdef"},    // doubted, but the ink shows letters of one word
      {3, 0.4f, "abc def"},   // 3 columns against letter gaps of 1
  };
  for (const auto& c : cases) {
    const Drawn d = six_glyphs(c.gap);
    std::vector<float> evidence(6, 0.0f);
    evidence[3] = c.evidence;
    EXPECT_EQ(restore_word_spaces(d.image, "abcdef", box_over(d.image), d.positions, evidence), c.want)
        << "gap " << c.gap << ", evidence " << c.evidence;
  }
}

TEST(OcrWordGaps, CharacterPlacedOffItsInkStillFindsItsGap) {
  // The recogniser puts a narrow character a little right of its ink, past
  // the middle of the word gap that follows it.
  Drawn d = six_glyphs(6);
  d.positions[2] += 4.0f / static_cast<float>(d.image.width);
  std::vector<float> evidence(6, 0.0f);
  evidence[3] = 0.15f;
  EXPECT_EQ(restore_word_spaces(d.image, "abcdef", box_over(d.image), d.positions, evidence), "abc def");
}

TEST(OcrWordGaps, TextComesBackUnchangedWithoutUsableEvidence) {
  const Drawn d = six_glyphs(6);
  std::vector<float> evidence(6, 0.3f);
  // Lists that do not match the text (a corrected word, a shorter reading).
  EXPECT_EQ(restore_word_spaces(d.image, "abcdefg", box_over(d.image), d.positions, evidence), "abcdefg");
  EXPECT_EQ(restore_word_spaces(d.image, "abcdef", box_over(d.image), d.positions, {}), "abcdef");
  // A box standing on its side was read turned.
  EXPECT_EQ(restore_word_spaces(d.image, "abcdef", OcrBox{0, 0, 10, 20}, d.positions, evidence), "abcdef");
  // A crop without ink.
  const OcrRgbaImage blank = solid_image(d.image.width, 20, 250, 250, 245);
  EXPECT_EQ(restore_word_spaces(blank, "abcdef", box_over(blank), d.positions, evidence), "abcdef");

  // A space the recogniser wrote stays, and adds nothing around it.
  std::vector<float> spaced_positions = d.positions;
  spaced_positions.insert(spaced_positions.begin() + 3, (d.positions[2] + d.positions[3]) / 2);
  std::vector<float> spaced_evidence(7, 0.0f);
  spaced_evidence[3] = 0.9f;
  spaced_evidence[4] = 0.3f;
  EXPECT_EQ(restore_word_spaces(d.image, "abc def", box_over(d.image), spaced_positions, spaced_evidence), "abc def");
}

TEST(OcrWordGaps, AssemblyRestoresTheSpacesOfABlock) {
  const Drawn d = six_glyphs(6);
  OcrTextBlock block;
  block.text = "abcdef";
  block.positions = d.positions;
  block.space_evidence = std::vector<float>(6, 0.0f);
  block.space_evidence[3] = 0.2f;
  block.confidence = 0.9f;
  block.width = float(d.image.width);
  block.height = float(d.image.height);
  EXPECT_EQ(assemble_ocr_text(d.image, {block}, true), "abc def");
}

}  // namespace
}  // namespace vexlo::ocr
