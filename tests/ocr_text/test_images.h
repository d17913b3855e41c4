#pragma once
// Small RGBA images drawn by hand for the pixel-reading tests.

#include <cstdint>

#include "vexlo/ocr/text/ocr_pipeline_types.h"

namespace vexlo::ocr::test {

OcrRgbaImage solid_image(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Fills columns [x0, x1) of rows [y0, y1) with one colour.
void fill_rect(OcrRgbaImage& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
               std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace vexlo::ocr::test
