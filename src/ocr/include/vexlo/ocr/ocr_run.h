#pragma once
// The engine's one entry for recognising an image.

#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/ocr/ocr_engine.h"
#include "vexlo/ocr/ocr_image.h"
#include "vexlo/ocr/ocr_types.h"

namespace vexlo::ocr {

enum class BlockOrder : int {
  ReadingOrder = 0,  // by y, then x
  ByX = 1,           // by x, then y
  ByConfidence = 2,  // highest first
};

// Detects and recognises the text of `image`. Several threads may run it on
// one engine at once. With VEXLO_OCR_STAGE_TIMINGS set, "[ocr-stage] ..."
// lines go to standard error.
Result<std::vector<OcrTextBlock>> run_ocr(const OcrEngine& engine, const ImageView& image,
                                          BlockOrder order);

}  // namespace vexlo::ocr
