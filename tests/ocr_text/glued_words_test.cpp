// Splitting glued words at wide ink gaps of the block's pixels.

#include <gtest/gtest.h>

#include <cmath>

#include "test_images.h"
#include "vexlo/ocr/text/glued_words.h"
#include "vexlo/ocr/text/text_assembly.h"
#include "vexlo/ocr/text/text_chars.h"

namespace vexlo::ocr {
namespace {

using test::fill_rect;
using test::solid_image;

constexpr std::uint32_t kTop = 4, kBottom = 16;  // ink rows inside a 20-pixel-high box

// Draws a segment of `width` columns of letter strokes (3 ink, 1 blank) from
// x, so that the segment has narrow inter-letter gaps of 1 column.
void draw_segment(OcrRgbaImage& image, std::uint32_t x, std::uint32_t width) {
  for (std::uint32_t c = 0; c < width; ++c) {
    const bool gap = c % 4 == 3 && c + 1 < width;
    if (!gap) fill_rect(image, x + c, kTop, x + c + 1, kBottom, 20, 20, 20);
  }
}

// Two ink segments separated by a word gap, inside a box at (2, 0) of 20 rows.
OcrRgbaImage two_segments(std::uint32_t first, std::uint32_t gap, std::uint32_t second) {
  OcrRgbaImage image = solid_image(first + gap + second + 10, 20, 250, 250, 245);
  draw_segment(image, 5, first);
  draw_segment(image, 5 + first + gap, second);
  return image;
}

OcrBox box_over(const OcrRgbaImage& image) { return OcrBox{0, 0, float(image.width), float(image.height)}; }

TEST(OcrGluedWords, WidthEstimatesWithoutPositions) {
  const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t, std::string>> cases = {
      {"PAUSEDGAME", 60, 40, "PAUSED GAME"},
      {"IIIIWWWW", 50, 50, "IIIIW WWW"},
      {"AB,CD", 46, 54, "AB, CD"},
  };
  for (const auto& [text, a, b, expected] : cases) {
    const auto image = two_segments(a, 8, b);
    EXPECT_EQ(split_glued_words_by_image(image, text, box_over(image), {}), expected) << text;
    // The same from the segment widths alone.
    EXPECT_EQ(split_by_width_estimates(to_u32(text), {a, b}), expected) << text;
  }
}

TEST(OcrGluedWords, PositionsPlaceTheBreak) {
  // Even positions over 'PAUSEDGAME', the gap six tenths along the ink.
  const auto image = two_segments(60, 8, 32);
  std::vector<float> positions;
  for (int i = 0; i < 10; ++i) positions.push_back(0.05f + 0.1f * float(i));
  EXPECT_EQ(split_glued_words_by_image(image, "PAUSEDGAME", box_over(image), positions), "PAUSED GAME");
  EXPECT_EQ(split_by_char_positions(U"PAUSEDGAME", {InkGap{60, 66}}, 0, 100, positions), "PAUSED GAME");
  EXPECT_EQ(split_by_char_positions(U"PAUSEDGAME", {}, 0, 100, positions), "PAUSEDGAME");
}

TEST(OcrGluedWords, NoSplitCases) {
  const auto image = two_segments(60, 8, 40);
  const OcrBox box = box_over(image);
  for (const char* text : {"paused", "A B", "ab"}) EXPECT_EQ(split_glued_words_by_image(image, text, box, {}), text);
  EXPECT_EQ(split_glued_words_by_image(image, "  x  ,y ", box, {}), "x, y");  // spacing normalised, holds a space

  // A 3-pixel crop is not examined; a 4-pixel one is.
  OcrRgbaImage narrow = solid_image(40, 20, 255, 255, 255);
  fill_rect(narrow, 11, 4, 12, 16, 0, 0, 0);
  fill_rect(narrow, 13, 4, 14, 16, 0, 0, 0);
  EXPECT_EQ(split_glued_words_by_image(narrow, "xyz", OcrBox{10, 0, 2.5f, 20}, {}), "xyz");

  // Gap threshold in a 12-pixel-high crop whose narrowest gap is 1 column:
  // 3 columns is not a word gap, 4 is.
  for (const auto& [gap, expected] : std::vector<std::pair<std::uint32_t, std::string>>{{3, "ABCDEFGH"},
                                                                                      {4, "ABCD EFGH"}}) {
    OcrRgbaImage img = solid_image(60, 12, 255, 255, 255);
    std::uint32_t x = 2;
    for (int letter = 0; letter < 8; ++letter) {
      fill_rect(img, x, 2, x + 4, 10, 0, 0, 0);
      x += 4 + (letter == 3 ? gap : 1);
    }
    EXPECT_EQ(split_glued_words_by_image(img, "ABCDEFGH", OcrBox{0, 0, 60, 12}, {}), expected) << gap;
  }

  // The thin foot of an L leaves columns below the ink count but not free of
  // ink: no word gap inside 'LOADING'.
  OcrRgbaImage foot = solid_image(80, 24, 255, 255, 255);
  fill_rect(foot, 4, 3, 7, 21, 0, 0, 0);     // the stem
  fill_rect(foot, 7, 19, 16, 20, 0, 0, 0);   // a foot one row high, under the H/12 count of 2
  std::uint32_t fx = 17;
  for (int letter = 0; letter < 6; ++letter, fx += 9) fill_rect(foot, fx, 3, fx + 8, 21, 0, 0, 0);
  EXPECT_EQ(split_glued_words_by_image(foot, "LOADING", OcrBox{0, 0, 80, 24}, {}), "LOADING");

  // Boxes outside the image or degenerate ones never crash and never split.
  EXPECT_EQ(split_glued_words_by_image(image, "XYZW", OcrBox{-50, -50, 10, 10}, {}), "XYZW");
  EXPECT_EQ(split_glued_words_by_image(image, "XYZW", OcrBox{1e9f, 0, 10, 10}, {}), "XYZW");
  EXPECT_EQ(split_glued_words_by_image(image, "XYZW", OcrBox{std::nanf(""), 0, 10, 10}, {}), "XYZW");
}

TEST(OcrGluedWords, AssemblySplitsBlocksThatReadAsOneRun) {
  const auto image = two_segments(60, 8, 40);
  OcrTextBlock b;
  b.text = "PAUSEDGAME";
  b.confidence = 0.9f;
  b.x = 0, b.y = 0, b.width = float(image.width), b.height = float(image.height);
  EXPECT_EQ(assemble_ocr_text(image, {b}, true), "PAUSED GAME");
}

}  // namespace
}  // namespace vexlo::ocr
