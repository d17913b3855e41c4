/*
 * Draws opaque RGBA test images: solid_image allocates four bytes a pixel, then has fill_rect
 * paint the whole area in one colour.
 */
#include "test_images.h"

namespace vexlo::ocr::test {

OcrRgbaImage solid_image(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  OcrRgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255)};
  fill_rect(image, 0, 0, width, height, r, g, b);
  return image;
}

void fill_rect(OcrRgbaImage& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
               std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Rectangles are clipped at the right and bottom edges, so one wholly outside paints nothing.
  for (std::uint32_t y = y0; y < y1 && y < image.height; ++y) {
    for (std::uint32_t x = x0; x < x1 && x < image.width; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  }
}

}  // namespace vexlo::ocr::test
