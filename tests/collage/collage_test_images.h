#pragma once
// Small pictures for the group tests: solid colours and position-dependent
// patterns, so any moved or lost pixel shows.

#include <cstdint>

#include "vexlo/collage/group_model.h"

namespace vexlo::collage::test {

inline capture::RgbaImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g = 0,
                                std::uint8_t b = 0, std::uint8_t a = 255) {
  capture::RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
    image.pixels[i + 3] = a;
  }
  return image;
}

inline capture::RgbaImage pattern(std::uint32_t w, std::uint32_t h, std::uint8_t seed = 0) {
  capture::RgbaImage image = solid(w, h, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = image.pixels.data() + (std::size_t{y} * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 7 + seed);
      p[1] = static_cast<std::uint8_t>(y * 13 + seed);
      p[2] = static_cast<std::uint8_t>((x ^ y) + seed);
    }
  return image;
}

// An item with an explicit position and no preview (tests that do not read it).
inline GroupItem item(std::uint64_t id, capture::RgbaImage image, std::int64_t x = 0, std::int64_t y = 0) {
  GroupItem it;
  it.id = id;
  it.image = make_pixels(std::move(image));
  it.x = x;
  it.y = y;
  return it;
}

}  // namespace vexlo::collage::test
