#pragma once
// What the collage panel's layer operations must do to the group's composed
// picture, for every test that checks them: in the group's own canvas, or in
// the file the program saves. A picture is read through `PixelAt`, so the
// same checks hold for either.
#include <cstdint>
#include <functional>

#include "vexlo/image_codec/image_codec.h"

namespace vexlo::collage::expect {

struct Rgb {
  int r = -1, g = -1, b = -1;
};

// The picture's pixel at (x, y); all -1 outside it.
using PixelAt = std::function<Rgb(std::int64_t x, std::int64_t y)>;

inline PixelAt pixels_of(const capture::RgbaImage& image) {
  return [&image](std::int64_t x, std::int64_t y) -> Rgb {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return {};
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4];
    return {p[0], p[1], p[2]};
  };
}

// A layer's place in the picture.
struct Box {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

// The page's frame: this many white pixels on every side.
inline constexpr std::int64_t kFramePx = 12;

// Red on its left half, blue on its right, so a mirror shows.
inline capture::RgbaImage halves(std::uint32_t side) {
  capture::RgbaImage image;
  image.width = image.height = side;
  image.pixels.assign(std::size_t{side} * side * 4, 255);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * side + x) * 4];
      const bool left = x < side / 2;
      p[0] = left ? 220 : 20;
      p[1] = 20;
      p[2] = left ? 20 : 220;
    }
  return image;
}

inline bool red(Rgb p) { return p.r > 180 && p.g < 60 && p.b < 60; }
inline bool blue(Rgb p) { return p.b > 180 && p.r < 60 && p.g < 60; }
inline bool white(Rgb p) { return p.r == 255 && p.g == 255 && p.b == 255; }

// A `halves` layer as it came: red at its left, blue at its right.
inline bool as_made(const PixelAt& at, Box layer) {
  return red(at(layer.x + 5, layer.y + layer.height / 2)) &&
         blue(at(layer.x + layer.width - 5, layer.y + layer.height / 2));
}

// Mirrored left to right: blue at its left now, red at its right.
inline bool mirrored(const PixelAt& at, Box layer) {
  return blue(at(layer.x + 5, layer.y + layer.height / 2)) &&
         red(at(layer.x + layer.width - 5, layer.y + layer.height / 2));
}

// Grown by the frame on every side with white there, the mirrored picture
// inside where it was: `framed` is the layer's place after the frame.
inline bool framed_mirrored(const PixelAt& at, Box framed) {
  return white(at(framed.x + 3, framed.y + 3)) && white(at(framed.x + 3, framed.y + framed.height - 4)) &&
         mirrored(at, {framed.x + kFramePx, framed.y + kFramePx, framed.width - 2 * kFramePx,
                       framed.height - 2 * kFramePx});
}

// A caption layer: dark letters on a light plate along its middle row.
inline bool caption_shows(const PixelAt& at, Box caption) {
  bool dark = false, light = false;
  for (std::int64_t x = caption.x; x < caption.x + caption.width; x += 2) {
    const Rgb p = at(x, caption.y + caption.height / 2);
    dark |= p.r >= 0 && p.r < 90 && p.g < 90 && p.b < 90;
    light |= p.r > 200 && p.g > 200 && p.b > 200;
  }
  return dark && light;
}

}  // namespace vexlo::collage::expect
