// Pictures to NV12: BT.709 limited range from full-range RGB, each 2×2 block
// sharing the chroma of its average, a placement inside the output with
// black around it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "vexlo/platform/recording_frames.h"

namespace vexlo::platform {
namespace {

// All bytes start at zero, padding included. For a width of 64 the stride is 272 rather than 256,
// so a converter that steps by width instead of stride reads the wrong pixels from the second row
// on.
BgraFrame picture(std::uint32_t w, std::uint32_t h) {
  BgraFrame f;
  f.width = w;
  f.height = h;
  f.stride = w * 4 + 16;  // rows with room after them, as a window's may have
  f.pixels.assign(std::size_t{f.stride} * h, 0);
  return f;
}

// Takes red, green, blue and stores them in the frame's byte order: blue, green, red, alpha.
void put(BgraFrame& f, std::uint32_t x, std::uint32_t y, std::array<int, 3> rgb) {
  std::uint8_t* p = f.pixels.data() + std::size_t{y} * f.stride + x * 4;
  p[0] = static_cast<std::uint8_t>(rgb[2]);
  p[1] = static_cast<std::uint8_t>(rgb[1]);
  p[2] = static_cast<std::uint8_t>(rgb[0]);
  p[3] = 255;
}

// Returns Y, U and V unrounded. The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which
// bring the colour differences into -0.5..0.5 of full scale. Pure red gives about 62.6, 102.3 and
// 240, hence the 63, 102, 240 expected below.
std::array<double, 3> reference(double r, double g, double b) {
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return {16 + 219 * y / 255, 128 + 224 * (b - y) / 1.8556 / 255, 128 + 224 * (r - y) / 1.5748 / 255};
}

TEST(FrameConversion, FlatColoursAtTheirLimitedRangeValues) {
  struct Case {
    const char* name;
    std::array<int, 3> rgb, yuv;
  };
  for (const Case& c : {Case{"red", {255, 0, 0}, {63, 102, 240}}, Case{"white", {255, 255, 255}, {235, 128, 128}},
                        Case{"black", {0, 0, 0}, {16, 128, 128}}, Case{"green", {0, 255, 0}, {173, 42, 26}},
                        Case{"blue", {0, 0, 255}, {32, 240, 118}}}) {
    BgraFrame f = picture(64, 32);
    for (std::uint32_t y = 0; y < 32; ++y)
      for (std::uint32_t x = 0; x < 64; ++x) put(f, x, y, c.rgb);
    auto converter = create_frame_converter(64, 32, {0, 0, 64, 32}, 64, 32);
    ASSERT_TRUE(converter.ok());
    auto out = (*converter)->convert(f);
    ASSERT_TRUE(out.ok()) << out.error().message;
    // Luma is sampled at column 5, row 10. The chroma plane has half the rows but the same 64
    // bytes per row, with U and V alternating, so bytes 10 and 11 of row 5 are the pair for
    // columns 10 and 11 of the picture.
    EXPECT_NEAR(out->y()[64 * 10 + 5], c.yuv[0], 1) << c.name;
    EXPECT_NEAR(out->uv()[64 * 5 + 10], c.yuv[1], 1) << c.name;
    EXPECT_NEAR(out->uv()[64 * 5 + 11], c.yuv[2], 1) << c.name;
  }
}

TEST(FrameConversion, EveryPixelAndBlockOfNoiseWithinOneOfTheFormula) {
  // Both sizes are even, so each 2×2 block below lies wholly inside the picture.
  constexpr std::uint32_t w = 70, h = 38;  // not a multiple of any vector width
  BgraFrame f = picture(w, h);
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::array<int, 3>> rgb(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // A tightly packed copy of the picture, so the expected values don't depend on the frame's
      // stride or byte order.
      auto& p = rgb[std::size_t{y} * w + x];
      p = {static_cast<int>(random() % 256), static_cast<int>(random() % 256), static_cast<int>(random() % 256)};
      put(f, x, y, p);
    }
  auto converter = create_frame_converter(w, h, {0, 0, w, h}, w, h);
  ASSERT_TRUE(converter.ok());
  auto out = (*converter)->convert(f);
  ASSERT_TRUE(out.ok());
  int worst = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto& p = rgb[std::size_t{y} * w + x];
      const double want = reference(p[0], p[1], p[2])[0];
      // Counts whole steps beyond half a step of rounding: a difference of 0.5 counts as 0, 1.5 as
      // 1 and 1.6 as 2. The final limit of 1 therefore allows up to 1.5 from the unrounded
      // formula.
      worst = std::max(worst, static_cast<int>(std::ceil(std::abs(out->y()[std::size_t{y} * w + x] - want) - 0.5)));
    }
  for (std::uint32_t y = 0; y < h; y += 2)
    for (std::uint32_t x = 0; x < w; x += 2) {
      std::array<double, 3> sum{};
      // The offsets reach the block's four pixels in the packed copy: two on this row and the two
      // just below, w entries further on.
      for (std::uint32_t k : {0u, 1u, w, w + 1})
        for (int ch = 0; ch < 3; ++ch) sum[ch] += rgb[std::size_t{y} * w + x + k][ch] / 4.0;
      const auto want = reference(sum[0], sum[1], sum[2]);
      // One U,V pair serves two columns, so the pair for even column x starts at byte x of its
      // chroma row.
      const std::uint8_t* c = out->uv() + std::size_t{y / 2} * w + x;
      worst = std::max(worst, static_cast<int>(std::ceil(std::abs(c[0] - want[1]) - 0.5)));
      worst = std::max(worst, static_cast<int>(std::ceil(std::abs(c[1] - want[2]) - 0.5)));
    }
  EXPECT_LE(worst, 1);
}

TEST(FrameConversion, PlacedPictureHasBlackAroundIt) {
  BgraFrame f = picture(20, 10);
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 20; ++x) put(f, x, y, {255, 255, 255});
  // Cropped to its middle 12×6, placed at (8, 4) of a 32×16 output.
  auto converter = create_frame_converter(20, 10, {4, 2, 16, 8}, 32, 16);
  ASSERT_TRUE(converter.ok());
  (*converter)->set_rects({4, 2, 16, 8}, {8, 4, 12, 6});
  auto out = (*converter)->convert(f);
  ASSERT_TRUE(out.ok());
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) {
      // The crop is given by its edges (16 - 4 = 12 wide, 8 - 2 = 6 high), the placement by corner
      // and size, so columns 8 to 19 and rows 4 to 9 are covered. Both are 12×6, so nothing is
      // scaled and the border must be exact, with no blended pixels.
      const bool inside = x >= 8 && x < 20 && y >= 4 && y < 10;
      EXPECT_EQ(out->y()[y * 32 + x], inside ? 235 : 16) << x << "," << y;
      // Clearing the low bit of x finds the U byte of its pair. White and black are both neutral,
      // so 128 is right on either side of the edge.
      EXPECT_EQ(out->uv()[(y / 2) * 32 + (x & ~1u)], 128) << x << "," << y;
    }
}

// A recording converts into the bytes of pictures the writer is done with:
// what those bytes held, and how many there were, must not show.
TEST(FrameConversion, SpareStorageGivesTheSameBytesAsFreshOnes) {
  constexpr std::uint32_t w = 70, h = 38;
  BgraFrame f = picture(w, h);
  std::mt19937 random(11);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      put(f, x, y, {static_cast<int>(random() % 256), static_cast<int>(random() % 256), static_cast<int>(random() % 256)});
  struct Case {
    const char* name;
    CropRect crop;
    Placement place;
    std::uint32_t out_w, out_h;
  };
  // The placed case keeps its size (36×28 from the crop and in the output), so it tests the black
  // border; the last case tests resampling into a full output.
  for (const Case& c : {Case{"whole frame", {0, 0, w, h}, {0, 0, w, h}, w, h},
                        Case{"placed with black around", {4, 2, 40, 30}, {10, 6, 36, 28}, 80, 48},
                        Case{"scaled", {0, 0, w, h}, {0, 0, 36, 20}, 36, 20}}) {
    auto converter = create_frame_converter(w, h, c.crop, c.out_w, c.out_h);
    ASSERT_TRUE(converter.ok()) << c.name;
    (*converter)->set_rects(c.crop, c.place);
    auto fresh = (*converter)->convert(f);
    ASSERT_TRUE(fresh.ok()) << c.name;
    // One buffer of exactly the output's size (3990 bytes for 70×38), one far too small and one
    // larger than any output here.
    for (std::size_t spare_bytes : {std::size_t{c.out_w} * c.out_h * 3 / 2, std::size_t{7}, std::size_t{1} << 16}) {
      // The 0xAB filling shows up in the comparison wherever the converter leaves a byte
      // unwritten, the black border included.
      auto reused = (*converter)->convert(f, std::vector<std::uint8_t>(spare_bytes, 0xAB));
      ASSERT_TRUE(reused.ok()) << c.name;
      EXPECT_EQ(reused->width, c.out_w) << c.name;
      EXPECT_EQ(reused->height, c.out_h) << c.name;
      EXPECT_TRUE(reused->data == fresh->data) << c.name << " from " << spare_bytes << " spare bytes";
    }
  }
}

}  // namespace
}  // namespace vexlo::platform
