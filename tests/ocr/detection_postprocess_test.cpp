/*
 * Checks how text boxes are taken from a detector's probability map, first piece by piece and then
 * from end to end. The early tests call the input sizing, the smallest enclosing rectangle, the
 * box score and the outward growth directly with hand-made shapes. The later ones paint rectangles
 * into a zeroed map and run the complete conversion, which thresholds, traces contours, scores,
 * grows and scales back to image pixels. Their expected numbers rest on contours running through
 * pixel positions, so a blob n pixels wide measures n - 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "detection.h"

namespace vexlo::ocr {
namespace {

// A row-major probability map that starts as all background. Painting has no bounds check, so a
// rectangle must lie inside the map.
struct Map {
  std::uint32_t width, height;
  std::vector<float> values;
  Map(std::uint32_t w, std::uint32_t h) : width(w), height(h), values(static_cast<std::size_t>(w) * h, 0.0f) {}
  void fill(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, float v) {
    for (std::uint32_t yy = y; yy < y + h; ++yy) {
      for (std::uint32_t xx = x; xx < x + w; ++xx) values[static_cast<std::size_t>(yy) * width + xx] = v;
    }
  }
  // An image size of 0 stands for the map's own size, which suits tests that run at scale 1.
  std::vector<DetectedBox> boxes(float scale = 1.0f, std::uint32_t image_w = 0, std::uint32_t image_h = 0) const {
    return boxes_from_probability_map(values.data(), width, height, scale, image_w ? image_w : width,
                                      image_h ? image_h : height);
  }
};

// Corners run top left, top right, bottom right, bottom left with y pointing down, the same order
// min_area_box is expected to return.
std::array<OcrPoint, 4> rect(float x, float y, float w, float h) {
  return {OcrPoint{x, y}, OcrPoint{x + w, y}, OcrPoint{x + w, y + h}, OcrPoint{x, y + h}};
}

TEST(DetectionGeometry, ScalesAndPadsTheInput) {
  struct Case {
    std::uint32_t w, h, limit;
    std::uint32_t rw, rh, pw, ph;
  };
  // The longer side is reduced to the limit but a smaller image is not enlarged, then each side is
  // padded up to a multiple of 32. At limit 960, 4000x3000 becomes 960x720, and 720 is padded to
  // 736, which is 23 x 32.
  const Case cases[] = {
      {4000, 3000, 640, 640, 480, 640, 480},
      {4000, 3000, 960, 960, 720, 960, 736},
      {500, 70, 960, 500, 70, 512, 96},
      {1, 1, 960, 1, 1, 32, 32},
      {960, 600, 960, 960, 600, 960, 608},
      {100, 50, 10, 32, 16, 32, 32},  // limits below 32 count as 32
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.limit);
    const auto g = detection_geometry(c.w, c.h, c.limit);
    EXPECT_EQ(g.resized_width, c.rw);
    EXPECT_EQ(g.resized_height, c.rh);
    EXPECT_EQ(g.padded_width, c.pw);
    EXPECT_EQ(g.padded_height, c.ph);
  }
}

TEST(MinAreaBox, OrdersCornersAndMeasuresTheShortSide) {
  // The fifth point lies inside the rectangle and must not change the result.
  const auto box = min_area_box({{10, 20}, {110, 20}, {110, 50}, {10, 50}, {60, 35}});
  EXPECT_EQ(box.corners[0], (OcrPoint{10, 20}));
  EXPECT_EQ(box.corners[1], (OcrPoint{110, 20}));
  EXPECT_EQ(box.corners[2], (OcrPoint{110, 50}));
  EXPECT_EQ(box.corners[3], (OcrPoint{10, 50}));
  EXPECT_FLOAT_EQ(box.short_side, 30.0f);

  // This rectangle is turned by 45 degrees: its sides are sqrt(200), about 14.1, and sqrt(1800),
  // about 42.4. An upright bounding box would give 40 for both.
  const auto tilted = min_area_box({{0, 10}, {10, 0}, {40, 30}, {30, 40}});
  EXPECT_NEAR(tilted.short_side, std::sqrt(200.0f), 1e-3);
  EXPECT_LT(tilted.corners[0].x, tilted.corners[1].x);
  EXPECT_LT(tilted.corners[0].y, tilted.corners[3].y);

  // Two points enclose no area, so the result is a box of zeros, not a line with a length.
  const auto none = min_area_box({{1, 1}, {5, 5}});
  EXPECT_EQ(none.short_side, 0.0f);
  EXPECT_EQ(none.corners[2], (OcrPoint{0, 0}));
}

TEST(BoxScore, MeanProbabilityInsideTheBox) {
  Map map(40, 20);
  map.fill(0, 0, 20, 20, 1.0f);
  map.fill(20, 0, 20, 20, 0.5f);
  EXPECT_FLOAT_EQ(box_score(map.values.data(), 40, 20, rect(2, 2, 10, 10)), 1.0f);
  EXPECT_FLOAT_EQ(box_score(map.values.data(), 40, 20, rect(25, 2, 10, 10)), 0.5f);
  // Straddling both halves: 10 columns at 1 and 11 at 0.5 (the fill includes
  // both edge columns).
  EXPECT_NEAR(box_score(map.values.data(), 40, 20, rect(10, 0, 20, 19)), (10 * 1.0 + 11 * 0.5) / 21, 1e-5);
  // Corners beyond the map are clamped to it.
  EXPECT_FLOAT_EQ(box_score(map.values.data(), 40, 20, rect(-5, -5, 10, 30)), 1.0f);
}

TEST(Unclip, DistanceFromAreaAndPerimeter) {
  // The distance is area x 2 / perimeter, here 2000 / 220, about 9.09.
  EXPECT_NEAR(unclip_distance(rect(0, 0, 100, 10)), 1000.0f * 2 / 220, 1e-4);
  EXPECT_NEAR(unclip_distance(rect(0, 0, 0.2f, 0.2f)), 0.04f * 2 / 1, 1e-6);  // perimeter below 1 counts as 1
  // Growth by 5 moves every side outward, so the 10 high box becomes 20 high and its far corner
  // goes from (110, 20) to (115, 25).
  const auto grown = unclip_box(rect(10, 10, 100, 10), 5.0f);
  ASSERT_TRUE(grown.has_value());
  EXPECT_NEAR(grown->corners[0].x, 5.0f, 0.05f);
  EXPECT_NEAR(grown->corners[0].y, 5.0f, 0.05f);
  EXPECT_NEAR(grown->corners[2].x, 115.0f, 0.05f);
  EXPECT_NEAR(grown->corners[2].y, 25.0f, 0.05f);
  EXPECT_NEAR(grown->short_side, 20.0f, 0.1f);
}

TEST(ProbabilityMapBoxes, OneLineIsGrownAndMappedBack) {
  Map map(128, 64);
  map.fill(20, 20, 60, 10, 0.9f);
  const auto boxes = map.boxes(0.5f, 256, 128);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(boxes[0].score, 0.9f, 1e-5);
  // Contour 20..79 x 20..29, grown by 2 × 59 × 9 / 136 ≈ 7.8 map pixels, then
  // doubled and rounded.
  const auto& c = boxes[0].corners;
  // The map is half the image's size, so 20 - 7.81 = 12.19 becomes about 24.4 before rounding. The
  // tolerance of about one pixel leaves room for that rounding.
  EXPECT_NEAR(c[0].x, 2 * (20 - 7.81f), 1.01f);
  EXPECT_NEAR(c[0].y, 2 * (20 - 7.81f), 1.01f);
  EXPECT_NEAR(c[2].x, 2 * (79 + 7.81f), 1.01f);
  EXPECT_NEAR(c[2].y, 2 * (29 + 7.81f), 1.01f);
  for (const auto& p : c) {
    EXPECT_EQ(p.x, std::round(p.x));
    EXPECT_EQ(p.y, std::round(p.y));
  }
}

TEST(ProbabilityMapBoxes, ThresholdScoreAndMinimumSizes) {
  struct Case {
    const char* name;
    std::uint32_t blob_h;
    float probability;
    std::size_t boxes;
  };
  // Three limits are bracketed here: a pixel must exceed 0.3 to be foreground, the mean score must
  // reach 0.6, and the short side must be at least 3. The last two rows differ by one pixel row,
  // since 3 rows measure 2 and 4 rows measure 3.
  const Case cases[] = {
      {"probability at the threshold is background", 10, 0.3f, 0},
      {"above the threshold, below the box score", 10, 0.5f, 0},
      {"box score reached", 10, 0.6f, 1},
      {"3 pixel rows: short side 2", 3, 0.9f, 0},
      {"4 pixel rows: short side 3 passes", 4, 0.9f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Map map(96, 40);
    map.fill(10, 10, 60, c.blob_h, c.probability);
    EXPECT_EQ(map.boxes().size(), c.boxes);
  }
}

TEST(ProbabilityMapBoxes, BoxesTooSmallInTheImageAreDropped) {
  Map map(96, 40);
  map.fill(10, 10, 60, 10, 0.9f);
  EXPECT_EQ(map.boxes(1.0f, 96, 40).size(), 1u);
  // Clamped to an image 4 pixels wide, the top side is 3 pixels long.
  EXPECT_EQ(map.boxes(1.0f, 4, 40).size(), 0u);
  // The same limit holds for the height, so a wide box flattened by the clamp is dropped too.
  EXPECT_EQ(map.boxes(1.0f, 96, 4).size(), 0u);
}

// Dots of one pixel each are contours of a single point: skipped, but
// counted toward the cap of 1000 contours.
Map dotted_map(std::size_t dots, bool line_on_top) {
  // Dots stand 3 pixels apart so that none touch, even diagonally, and each stays its own contour.
  // A row holds 85 dots, so 1000 need 12 rows, ending at y = 53 or y = 35, clear of the line in
  // either layout.
  Map map(256, 128);
  const std::uint32_t line_y = line_on_top ? 2 : 112;
  map.fill(100, line_y, 60, 10, 0.9f);
  std::size_t placed = 0;
  for (std::uint32_t y = line_on_top ? 20 : 2; placed < dots; y += 3) {
    for (std::uint32_t x = 1; x < 255 && placed < dots; x += 3) {
      map.fill(x, y, 1, 1, 0.9f);
      ++placed;
    }
  }
  return map;
}

TEST(ProbabilityMapBoxes, LooksAtTheFirstThousandContoursOnly) {
  // 999 dots and the line: 1000 contours, all examined, wherever the line is.
  EXPECT_EQ(dotted_map(999, true).boxes().size(), 1u);
  EXPECT_EQ(dotted_map(999, false).boxes().size(), 1u);
  // 1000 dots: the line is the first or the last of 1001 contours, so it is
  // found in exactly one of the two layouts, however many were skipped.
  const auto top = dotted_map(1000, true).boxes().size();
  const auto bottom = dotted_map(1000, false).boxes().size();
  // Without the cap, or if skipped dots were not counted, the line would be found in both layouts
  // and the sum would be 2.
  EXPECT_EQ(top + bottom, 1u);
}

TEST(ProbabilityMapBoxes, EmptyMapGivesNoBoxes) {
  Map map(64, 64);
  EXPECT_TRUE(map.boxes().empty());
  // With no pixels the null pointer must not be read.
  EXPECT_TRUE(boxes_from_probability_map(nullptr, 0, 0, 1.0f, 10, 10).empty());
}

}  // namespace
}  // namespace vexlo::ocr
