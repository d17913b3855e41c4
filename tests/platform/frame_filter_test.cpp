// FFmpeg filter chains run over BGRA pictures in process, through
// libavfilter itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vexlo/platform/frame_filter.h"

namespace vexlo::platform {
namespace {

// Runs filter chains on a tiny grey picture and compares every pixel afterwards. grey_picture
// gives each run fresh input, the filter works in place on that buffer, and expect_box checks it
// against the area that in_box describes. That area has to match the drawbox arguments in the
// first test. With drawn false, expect_box checks that the picture is untouched.
constexpr std::uint32_t kFilterWidth = 8, kFilterHeight = 6;

std::vector<std::uint8_t> grey_picture() {
  std::vector<std::uint8_t> pixels(kFilterWidth * kFilterHeight * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 128, pixels[i + 3] = 255;
  return pixels;
}

// x=2 with w=3 covers columns 2 to 4, and y=1 with h=2 covers rows 1 and 2: six pixels.
bool in_box(std::uint32_t x, std::uint32_t y) { return x >= 2 && x < 5 && y >= 1 && y < 3; }

// Red where the box is (from one second on), the picture untouched around it.
void expect_box(const std::vector<std::uint8_t>& pixels, bool drawn, std::uint64_t at) {
  for (std::uint32_t y = 0; y < kFilterHeight; ++y)
    for (std::uint32_t x = 0; x < kFilterWidth; ++x) {
      // Four bytes a pixel in the order blue, green, red, alpha, so opaque red is 0, 0, 255, 255.
      // Pixel (2,1) starts at byte (1 * 8 + 2) * 4 = 40.
      const std::uint8_t* p = &pixels[(y * kFilterWidth + x) * 4];
      const bool red = drawn && in_box(x, y);
      EXPECT_EQ(p[0], red ? 0 : 128) << x << "," << y << " at " << at;
      EXPECT_EQ(p[1], red ? 0 : 128) << x << "," << y << " at " << at;
      EXPECT_EQ(p[2], red ? 255 : 128) << x << "," << y << " at " << at;
      EXPECT_EQ(p[3], 255) << x << "," << y << " at " << at;
    }
}

TEST(FrameFilter, DrawsOverThePictureAtItsOwnTimeInAnyOrder) {
  auto filter = BgraFrameFilter::create("drawbox=x=2:y=1:w=3:h=2:color=red@1:t=fill:enable='gte(t,1)'", kFilterWidth, kFilterHeight);
  ASSERT_TRUE(filter.ok()) << filter.error().message;
  // Times are in microseconds: 1'000'000 is just late enough for gte(t,1), 500'000 is not. They
  // jump back and forth on one filter, so no call may depend on the time before it.
  for (std::uint64_t at : {2'000'000ull, 500'000ull, 1'000'000ull, 0ull, 3'500'000ull}) {
    std::vector<std::uint8_t> pixels = grey_picture();
    ASSERT_TRUE((*filter)->apply(pixels.data(), at).ok()) << at;
    expect_box(pixels, at >= 1'000'000, at);
  }
}

TEST(FrameFilter, RefusesChainsThatCannotBeMadeOrThatChangeThePicture) {
  const auto unknown = BgraFrameFilter::create("no_such_filter", kFilterWidth, kFilterHeight);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().code, kFrameFilterCode);
  EXPECT_FALSE(BgraFrameFilter::create("null", 0, kFilterHeight).ok());
  // This chain can be made; the changed size is refused only when a picture is run through it.
  auto smaller = BgraFrameFilter::create("scale=4:3", kFilterWidth, kFilterHeight);
  ASSERT_TRUE(smaller.ok()) << smaller.error().message;
  std::vector<std::uint8_t> pixels = grey_picture();
  const Status applied = (*smaller)->apply(pixels.data(), 0);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().message, "the filter chain changed the picture's size or format");
  // A refused run leaves the caller's pixels as they were.
  expect_box(pixels, false, 0);
}

}  // namespace
}  // namespace vexlo::platform
