/*
 * Checks how a detected box becomes the recogniser's input, from the width arithmetic to the
 * cropped and normalised values. The tests build boxes with axis_box or by hand and cut them from
 * single-colour canvases, so the expected values are known without a model. Refused boxes are
 * checked through both the returned error and the warning in the log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "log_capture.h"
#include "vexlo/ocr/ocr.h"
#include "recognition.h"

namespace vexlo::ocr {
namespace {

// Corners run clockwise from the top left, with y growing downwards.
DetectedBox axis_box(float x, float y, float w, float h) {
  return DetectedBox{{OcrPoint{x, y}, OcrPoint{x + w, y}, OcrPoint{x + w, y + h}, OcrPoint{x, y + h}}, 1.0f};
}

// The view points into the object's own vector, so a copied Canvas would still view the original's
// pixels.
struct Canvas {
  std::vector<std::uint8_t> pixels;
  ImageView view;
  Canvas(std::uint32_t w, std::uint32_t h, std::uint8_t value) : pixels(static_cast<std::size_t>(w) * h * 3, value) {
    view = ImageView::packed(pixels.data(), w, h, PixelLayout::Rgb8);
  }
};

TEST(RecognitionWidths, FollowTheModelInput) {
  struct Case {
    const char* name;
    std::uint32_t crop_w, crop_h;
    bool fixed;
    std::int32_t fixed_w;
    std::uint32_t target, tensor;
  };
  // The target is the crop's width scaled to 48 rows: 200 * 48 / 20 = 480, and 50 * 48 / 24 = 100.
  // A fixed input caps it at 320 and keeps the tensor at 320. The last two rows scale to 2 and
  // 0.48 and are raised to the minimum, 4 for dynamic and 1 for fixed widths.
  const Case cases[] = {
      {"200 x 20 dynamic", 200, 20, false, 0, 480, 480},
      {"turned 40 x 20", 40, 20, false, 0, 96, 96},
      {"fixed 320, wider line", 200, 20, true, 320, 320, 320},
      {"fixed 320, shorter line padded", 50, 24, true, 320, 100, 320},
      {"dynamic minimum 4", 1, 24, false, 0, 4, 4},
      {"fixed minimum 1", 1, 100, true, 320, 1, 320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto widths = recognition_widths(c.crop_w, c.crop_h, 48, c.fixed, c.fixed_w);
    EXPECT_EQ(widths.target, c.target);
    EXPECT_EQ(widths.tensor, c.tensor);
  }
}

TEST(CropTextLine, StraightensAxisAlignedAndTallBoxes) {
  Canvas canvas(400, 200, 255);
  auto wide = crop_text_line(canvas.view, axis_box(10, 10, 200, 20), 48, false, 0);
  ASSERT_TRUE(wide.ok()) << wide.error().message;
  EXPECT_EQ(wide->width, 480u);
  EXPECT_EQ(wide->values.size(), 3u * 48 * 480);
  // White normalises to 1.
  EXPECT_FLOAT_EQ(wide->values[0], 1.0f);

  // Unturned, this box would scale to 20 * 48 / 40 = 24 columns, so the width of 96 shows that it
  // was turned.
  auto tall = crop_text_line(canvas.view, axis_box(10, 10, 20, 40), 48, false, 0);
  ASSERT_TRUE(tall.ok()) << tall.error().message;
  EXPECT_EQ(tall->width, 96u);  // turned to 40 x 20
}

TEST(CropTextLine, PadsAFixedWidthInputWithZeros) {
  Canvas canvas(400, 200, 255);
  auto line = crop_text_line(canvas.view, axis_box(0, 0, 50, 24), 48, true, 320);
  ASSERT_TRUE(line.ok()) << line.error().message;
  ASSERT_EQ(line->width, 320u);
  for (int c = 0; c < 3; ++c) {
    // Steps of 47 visit the first and the last row, 0 and 47.
    for (std::uint32_t y = 0; y < 48; y += 47) {
      // Values are stored channel by channel, then row by row, so a row starts at (c * 48 + y) *
      // 320. The text fills 50 * 48 / 24 = 100 columns, and column 99 is the last of them.
      const float* row = line->values.data() + (static_cast<std::size_t>(c) * 48 + y) * 320;
      EXPECT_FLOAT_EQ(row[99], 1.0f);
      for (std::uint32_t x = 100; x < 320; ++x) ASSERT_EQ(row[x], 0.0f) << "column " << x;
    }
  }
}

TEST(CropTextLine, RefusesDegenerateBoxesWithAWarning) {
  Canvas canvas(100, 100, 128);
  struct Case {
    const char* name;
    DetectedBox box;
  };
  // In the near-collinear case the cross products are 100 * 20 = 2000 at one corner and 100 * 0.1
  // = 10 at another. The NaN case matters because comparisons with NaN are false, so a plain "too
  // small" test would let it through.
  const Case cases[] = {
      {"3 x 3 (area 9)", axis_box(10, 10, 3, 3)},
      // Large enough, but one corner is nearly straight: its cross product
      // is 200 times smaller than the largest.
      {"near-collinear corner",
       DetectedBox{{OcrPoint{0, 0}, OcrPoint{100, 0}, OcrPoint{100, 20}, OcrPoint{0, 0.1f}}, 1.0f}},
      {"not finite", DetectedBox{{OcrPoint{0, 0}, OcrPoint{std::nanf(""), 0}, OcrPoint{50, 20}, OcrPoint{0, 20}}, 1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    auto line = crop_text_line(canvas.view, c.box, 48, false, 0);
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error().message, "degenerate text region: degenerate text region bbox");
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_EQ(log.warnings()[0].rfind("[rec] skipping degenerate bbox: [(", 0), 0u) << log.warnings()[0];
  }
  testing::LogCapture log;
  auto warned = crop_text_line(canvas.view, axis_box(10, 10, 3, 3), 48, false, 0);
  // Pins the whole warning once, corners included; the loop above checks its beginning.
  EXPECT_EQ(log.warnings().at(0),
            "[rec] skipping degenerate bbox: [(10, 10), (13, 10), (13, 13), (10, 13)] (area too small or "
            "near-collinear)");
}

TEST(CropTextLine, CornersInAnyOrderGiveTheSameCrop) {
  // A dark bar on the left half of the box, so a mirrored or turned crop
  // would differ.
  Canvas canvas(300, 100, 255);
  for (std::uint32_t y = 20; y < 40; ++y) {
    for (std::uint32_t x = 20; x < 60; ++x) {
      for (int c = 0; c < 3; ++c) canvas.pixels[(y * 300 + x) * 3 + c] = 0;
    }
  }
  const DetectedBox ordered = axis_box(20, 20, 100, 20);
  DetectedBox shuffled = ordered;
  // Swapping opposite corners starts the list half a turn further on, so a crop that trusted the
  // given order would come out upside down.
  std::swap(shuffled.corners[0], shuffled.corners[2]);
  std::swap(shuffled.corners[1], shuffled.corners[3]);
  auto a = crop_text_line(canvas.view, ordered, 48, false, 0);
  auto b = crop_text_line(canvas.view, shuffled, 48, false, 0);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->values, b->values);
  // The crop is 100 * 48 / 20 = 240 wide, so this index is row 24, column 10 of the first channel.
  // It rules out that both crops are equal but turned the same wrong way.
  EXPECT_LT(a->values[48 * a->width / 2 + 10], 0.0f);  // the bar is at the start of the line
}

}  // namespace
}  // namespace vexlo::ocr
