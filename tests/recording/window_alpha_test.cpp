// The corner repair of window pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "vexlo/recording/window_alpha.h"

namespace vexlo::recording {
namespace {

platform::BgraFrame frame_of(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> bgra) {
  platform::BgraFrame f;
  f.width = w;
  f.height = h;
  f.stride = w * 4;
  for (std::uint32_t i = 0; i < w * h; ++i) f.pixels.insert(f.pixels.end(), bgra.begin(), bgra.end());
  return f;
}

std::array<std::uint8_t, 4> pixel(const platform::BgraFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = f.pixels.data() + y * f.stride + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

void set(platform::BgraFrame& f, std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> v) {
  std::copy(v.begin(), v.end(), f.pixels.begin() + y * f.stride + x * 4);
}

TEST(WindowAlpha, RepairRadius) {
  EXPECT_EQ(window_alpha_repair_radius(100, 80), 20u);
  EXPECT_EQ(window_alpha_repair_radius(6, 6), 1u);
  EXPECT_EQ(window_alpha_repair_radius(256, 300), 64u);
  EXPECT_EQ(window_alpha_repair_radius(2, 2), 1u);
}

TEST(WindowAlpha, CornerPixelsTakeTheStraightColourInward) {
  auto f = frame_of(100, 80, {0, 0, 0, 255});  // opaque black content
  // A premultiplied half-transparent corner pixel whose inward neighbour is
  // opaque blue: it becomes that blue.
  set(f, 0, 0, {40, 0, 0, 128});
  set(f, 1, 1, {200, 0, 0, 255});
  // A transparent corner whose inward pixels are all transparent: black.
  for (std::uint32_t d = 0; d <= 20; ++d) set(f, 99 - d, 79 - d, {10, 10, 10, 0});
  // Half-transparent premultiplied grey (128 of alpha 128) is the most
  // opaque inward: white.
  set(f, 99, 0, {0, 0, 0, 0});
  set(f, 98, 1, {128, 128, 128, 128});
  for (std::uint32_t d = 2; d <= 20; ++d) set(f, 99 - d, d, {0, 0, 0, 64});
  // Far from both edges' corners: left as it was, alpha included.
  set(f, 50, 40, {1, 2, 3, 100});
  set(f, 50, 0, {1, 2, 3, 100});
  apply_window_alpha(f);
  EXPECT_EQ(pixel(f, 0, 0), (std::array<std::uint8_t, 4>{200, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 99, 79), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 99, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(f, 50, 40), (std::array<std::uint8_t, 4>{1, 2, 3, 100}));
  EXPECT_EQ(pixel(f, 50, 0), (std::array<std::uint8_t, 4>{1, 2, 3, 100}));
  EXPECT_EQ(pixel(f, 5, 5), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));  // opaque black stays
}

}  // namespace
}  // namespace vexlo::recording
