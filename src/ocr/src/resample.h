#pragma once
// Resampling with the triangle and Lanczos-3 filters as image libraries
// define them for downscaling: the filter widens with the reduction factor,
// so every source pixel contributes (OpenCV's bilinear and Lanczos resizes
// keep a fixed window and skip pixels when shrinking). Includes OpenCV.

#include <opencv2/core.hpp>

#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr {

// Separable resampling of an 8-bit image of any channel count to
// width × height: the vertical pass first, kept in floats, then the
// horizontal pass, rounded to the nearest byte. An image already of that
// size comes back unchanged (the same pixels).
cv::Mat resample(const cv::Mat& source, int width, int height, ResampleFilter filter);

}  // namespace vexlo::ocr
