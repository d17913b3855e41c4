#pragma once
// Pixel work of the engine: reading any layout as RGB, and the resampler.

#include <opencv2/core.hpp>

#include "vexlo/core/result.h"
#include "vexlo/ocr/ocr.h"
#include "resample.h"

namespace vexlo::ocr {

// The image as 8-bit RGB (CV_8UC3). An RGB view is wrapped without a copy,
// so the result lives no longer than the view's pixels.
Result<cv::Mat> rgb_image(const ImageView& image);

}  // namespace vexlo::ocr
