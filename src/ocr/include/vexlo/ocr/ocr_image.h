#pragma once
// A borrowed view of an image in one of the pixel layouts the engine accepts.
// The engine reads every layout as 8-bit RGB (alpha is ignored).

#include <cstddef>
#include <cstdint>

namespace vexlo::ocr {

enum class PixelLayout : std::uint8_t { Gray8, GrayAlpha8, Rgb8, Rgba8, Bgr8, Bgra8 };

constexpr std::size_t bytes_per_pixel(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray8: return 1;
    case PixelLayout::GrayAlpha8: return 2;
    case PixelLayout::Rgb8:
    case PixelLayout::Bgr8: return 3;
    case PixelLayout::Rgba8:
    case PixelLayout::Bgra8: return 4;
  }
  return 4;
}

struct ImageView {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;  // bytes from one row to the next
  PixelLayout layout = PixelLayout::Rgba8;

  static ImageView packed(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                          PixelLayout layout) {
    return ImageView{pixels, width, height, width * bytes_per_pixel(layout), layout};
  }
};

}  // namespace vexlo::ocr
