// Preview pictures scaled down to the editor's width.
#include <gtest/gtest.h>

#include "vexlo/lottie/frame_png.h"
#include "vexlo/nle/motion/preview_scale.h"

namespace vexlo::nle::motion {
namespace {

// Makes a one-colour, half-transparent picture. The buffer starts zeroed, so the blue channel that
// the loop skips stays 0. The result depends on the size alone, which lets two calls be compared
// byte for byte.
std::string solid_png(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 200;
    rgba[i + 1] = 40;
    rgba[i + 3] = 128;
  }
  return *lottie::encode_rgba_png(rgba, w, h);
}

TEST(MotionPreviewScale, SizesTable) {
  const std::string wide = solid_png(1920, 1080);
  struct Case {
    std::optional<std::uint32_t> max;
    std::uint32_t w, h;
  };
  // A width below 16 is ignored rather than applied, and one at or above the source's never
  // enlarges. In between the height follows the ratio: 1080 * 640 / 1920 = 360.
  for (const Case& c : {Case{std::nullopt, 1920, 1080}, Case{15, 1920, 1080}, Case{16, 16, 9}, Case{640, 640, 360},
                        Case{1920, 1920, 1080}, Case{4000, 1920, 1080}}) {
    auto r = shrink_motion_preview(wide, 1920, 1080, c.max);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->width, c.w);
    EXPECT_EQ(r->height, c.h);
    if (c.w == 1920) {
      // A picture that needs no scaling comes back as the very same bytes, not encoded again.
      EXPECT_EQ(r->png, wide);
    }
  }
  // Scaling gives 1 * 16 / 1000 = 0.016, which would round to a height of 0, so the height is held
  // at 1.
  auto thin = shrink_motion_preview(solid_png(1000, 1), 1000, 1, 16);
  ASSERT_TRUE(thin.ok());
  EXPECT_EQ(thin->height, 1u);
  // A uniform picture keeps its colour and its alpha.
  auto small = shrink_motion_preview(solid_png(64, 64), 64, 64, 16);
  EXPECT_EQ(small->png, solid_png(16, 16));
  // The limit of 50 is below the stated width of 100, so the bytes have to be decoded and the
  // failure shows.
  auto broken = shrink_motion_preview("not a png", 100, 100, 50);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message.starts_with("MOTION_CAPTURE: ")) << broken.error().message;
}

}  // namespace
}  // namespace vexlo::nle::motion
