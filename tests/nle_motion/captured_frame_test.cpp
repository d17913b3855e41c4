// A browser's captured PNG becomes the straight RGBA frame both encoders
// take, or the capture failure that names the frame.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "../../src/nle/motion/src/html_engine.h"

namespace vexlo::nle::motion {
namespace {

// The zero passed as the row stride tells libpng that rows are packed without padding, so px must
// hold exactly width x height x channels bytes; a 2x1 gray and alpha image takes four.
std::string png_of(std::uint32_t width, std::uint32_t height, std::uint32_t format, const std::vector<std::uint8_t>& px) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only works out the size needed. The second call fills the buffer and
  // sets size to the bytes really written, which the resize then trims to.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST(CapturedFrames, DecodeToStraightRgbaOrNameTheFrame) {
  // The last pixel keeps colour 130, 140, 150 under alpha 0, so a decoder that premultiplied or
  // cleared hidden colour would fail here.
  const std::vector<std::uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 0};
  struct Case {
    const char* what;
    std::string png;
    std::uint32_t width, height;
    std::vector<std::uint8_t> pixels;  // empty: refused
    const char* printed;
  };
  const Case cases[] = {
      {"rgba", png_of(2, 2, PNG_FORMAT_RGBA, rgba), 2, 2, rgba, ""},
      {"gray and alpha", png_of(2, 1, PNG_FORMAT_GA, {7, 200, 9, 0}), 2, 1, {7, 7, 7, 200, 9, 9, 9, 0}, ""},
      {"rgb", png_of(1, 1, PNG_FORMAT_RGB, {1, 2, 3}), 1, 1, {1, 2, 3, 255}, ""},
      {"another size", png_of(2, 2, PNG_FORMAT_RGBA, rgba), 4, 2, {}, "MOTION_CAPTURE: frame 3: captured 2x2, expected 4x2"},
      {"not a PNG", "not a png at all", 2, 2, {}, "MOTION_CAPTURE: frame 3: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto frame = decode_captured_frame(c.png, 3, c.width, c.height);
    // Frame number 3 is passed to every case, so the refusals can be checked for naming it.
    if (c.pixels.empty()) {
      ASSERT_FALSE(frame.ok());
      EXPECT_EQ(motion_error_kind(frame.error()), MotionErrorKind::Capture);
      EXPECT_TRUE(printed_motion_error(frame.error()).starts_with(c.printed)) << printed_motion_error(frame.error());
      // An expected text ending in a colon and space is only a prefix: the reason after it must
      // exist, but its wording is left open.
      if (std::string(c.printed).ends_with(": ")) {
        EXPECT_GT(printed_motion_error(frame.error()).size(), std::string(c.printed).size());  // the decoder's reason
      } else {
        EXPECT_EQ(printed_motion_error(frame.error()), c.printed);
      }
    } else {
      ASSERT_TRUE(frame.ok()) << printed_motion_error(frame.error());
      EXPECT_EQ(**frame, c.pixels);
    }
  }
}

}  // namespace
}  // namespace vexlo::nle::motion
