#pragma once
// The captured selection as the text pipeline holds it, and what the pipeline
// hands to text assembly.

#include <cstdint>
#include <vector>

#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr {

// 8-bit RGBA pixels, rows packed.
struct OcrRgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 4

  ImageView view() const { return ImageView::packed(pixels.data(), width, height, PixelLayout::Rgba8); }
};

struct OcrPipelineResult {
  OcrRgbaImage image;               // unchanged input: assembly crops blocks out of it
  std::vector<OcrTextBlock> blocks;
};

struct OcrBox {
  float x = 0, y = 0, width = 0, height = 0;
};

inline OcrBox box_of(const OcrTextBlock& b) { return OcrBox{b.x, b.y, b.width, b.height}; }

}  // namespace vexlo::ocr
