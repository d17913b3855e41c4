/*
 * Converts a BGRA frame to limited-range NV12 with BT.709 weights: one luma byte per pixel, then
 * one interleaved Cb, Cr pair per 2 x 2 block. Both passes read through the same edge-clamping
 * fetch, so odd sizes work by repeating the last column or row. The chroma plane needs room for
 * half the height and width, rounded up.
 */
#include <algorithm>
#include <cmath>

#include "h264_file_writer.h"

namespace vexlo::nle {

namespace {

constexpr float kR = 0.2126f, kG = 0.7152f, kB = 0.0722f;

std::uint8_t code(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 16L, 240L)); }

struct Rgb {
  float r, g, b;
};

Rgb pixel(const BgraFrame& f, std::uint32_t x, std::uint32_t y) {
  x = std::min(x, f.width - 1);
  y = std::min(y, f.height - 1);
  const std::uint8_t* p = &f.pixels[(std::size_t(y) * f.width + x) * 4];
  return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f};
}

}  // namespace

void bgra_to_nv12(const BgraFrame& f, std::uint8_t* y_plane, int y_stride, std::uint8_t* uv_plane, int uv_stride) {
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x) {
      const Rgb c = pixel(f, x, y);
      y_plane[std::size_t(y) * y_stride + x] =
          static_cast<std::uint8_t>(std::clamp(std::lround(16 + 219 * (kR * c.r + kG * c.g + kB * c.b)), 16L, 235L));
    }
  for (std::uint32_t cy = 0; cy < (f.height + 1) / 2; ++cy)
    for (std::uint32_t cx = 0; cx < (f.width + 1) / 2; ++cx) {
      // Left-sited: a [1 2 1] filter about the even column, two rows averaged.
      const std::uint32_t x = cx * 2, y = cy * 2;
      // Column 0 has no left neighbour, so it is counted again and the weights still add up to 1.
      const std::uint32_t left = x == 0 ? 0 : x - 1;
      float r = 0, g = 0, b = 0;
      for (std::uint32_t row : {y, y + 1})
        for (auto [col, weight] : {std::pair{left, 0.25f}, {x, 0.5f}, {x + 1, 0.25f}}) {
          const Rgb c = pixel(f, col, row);
          r += c.r * weight * 0.5f;
          g += c.g * weight * 0.5f;
          b += c.b * weight * 0.5f;
        }
      const float luma = kR * r + kG * g + kB * b;
      std::uint8_t* uv = uv_plane + std::size_t(cy) * uv_stride + cx * 2;
      // The divisors are 2 * (1 - kB) and 2 * (1 - kR). Pure blue gives 0.9278 / 1.8556 = 0.5,
      // hence 128 + 112 = 240.
      uv[0] = code(128 + 224 * (b - luma) / 1.8556f);
      uv[1] = code(128 + 224 * (r - luma) / 1.5748f);
    }
}

}  // namespace vexlo::nle
