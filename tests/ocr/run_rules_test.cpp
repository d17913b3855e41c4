/*
 * Checks the rules of a run that need no model: when the coarse detection pass is enough, and how
 * blocks are ordered. Small builders make boxes and blocks with just the fields the rules look at.
 * The expected results sit right on both sides of each limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_internal.h"

namespace vexlo::ocr {
namespace {

DetectedBox box_of(float w, float h) {
  return DetectedBox{{OcrPoint{0, 0}, OcrPoint{w, 0}, OcrPoint{w, h}, OcrPoint{0, h}}, 1.0f};
}

// `big` boxes of short side 60 and `small` of 40 in a 3000-pixel image: at
// the 640 scale they are 12.8 and 8.5 pixels.
std::vector<DetectedBox> boxes(std::size_t big, std::size_t small) {
  std::vector<DetectedBox> out(big, box_of(400, 60));
  out.insert(out.end(), small, box_of(400, 40));
  return out;
}

TEST(CoarsePass, StandsOnlyForManyComfortableBoxes) {
  struct Case {
    const char* name;
    std::vector<DetectedBox> boxes;
    std::uint32_t longer;
    bool stands;
  };
  // 18 of 20 is exactly 90 percent and passes, while 17 of 20 is 85 percent and fails; twelve
  // boxes are the least. The size limit is 11 * 3000 / 640 = 51.5625 pixels, between the 51.5 and
  // 51.57 of the last two rows.
  const Case cases[] = {
      {"18 of 20 comfortable", boxes(18, 2), 3000, true},
      {"17 of 20 comfortable", boxes(17, 3), 3000, false},
      {"11 boxes, all large", boxes(11, 0), 3000, false},
      {"12 boxes, all large", boxes(12, 0), 3000, true},
      // 51.6 image pixels is the least short side that counts at 3000.
      {"just below 11 at the 640 scale", std::vector<DetectedBox>(12, box_of(400, 51.5f)), 3000, false},
      {"just at 11", std::vector<DetectedBox>(12, box_of(400, 51.57f)), 3000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(coarse_pass_suffices(c.boxes, c.longer), c.stands);
  }
}

TEST(CoarsePass, ShortSideIsTheMeanOfOppositeSides) {
  // The left and right sides are 10 and 30 long, mean 20; top and bottom average about 101, so 20
  // is the shorter.
  const DetectedBox skewed{{OcrPoint{0, 0}, OcrPoint{100, 0}, OcrPoint{100, 30}, OcrPoint{0, 10}}, 1.0f};
  EXPECT_FLOAT_EQ(box_short_side(skewed), 20.0f);
  EXPECT_FLOAT_EQ(box_short_side(box_of(10, 50)), 10.0f);
}

OcrTextBlock block(const char* text, float x, float y, float confidence) {
  OcrTextBlock b;
  b.text = text;
  b.x = x;
  b.y = y;
  b.confidence = confidence;
  return b;
}

std::vector<std::string> sorted_texts(std::vector<OcrTextBlock> blocks, BlockOrder order) {
  sort_ocr_blocks(blocks, order);
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.text);
  return out;
}

TEST(BlockOrder, SortsStably) {
  // "d" and "e" share a position, and "c" and "d" a confidence, so these pairs must keep their
  // order in this list.
  const std::vector<OcrTextBlock> blocks = {block("c", 50, 10, 0.5f), block("a", 10, 10, 0.9f),
                                            block("d", 5, 40, 0.5f), block("b", 30, 10, 0.7f),
                                            block("e", 5, 40, 0.8f)};
  EXPECT_EQ(sorted_texts(blocks, BlockOrder::ReadingOrder), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(sorted_texts(blocks, BlockOrder::ByX), (std::vector<std::string>{"d", "e", "a", "b", "c"}));
  EXPECT_EQ(sorted_texts(blocks, BlockOrder::ByConfidence), (std::vector<std::string>{"a", "e", "b", "c", "d"}));
}

}  // namespace
}  // namespace vexlo::ocr
