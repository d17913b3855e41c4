#pragma once
// Pixel work of the engine: reading any layout as RGB and resampling with the
// triangle and Lanczos-3 filters.

#include <opencv2/core.hpp>

#include "vexlo/core/result.h"
#include "vexlo/ocr/ocr_image.h"

namespace vexlo::ocr {

// The image as 8-bit RGB (CV_8UC3). An RGB view is wrapped without a copy,
// so the result lives no longer than the view's pixels.
Result<cv::Mat> rgb_image(const ImageView& image);

enum class ResampleFilter { Triangle, Lanczos3 };

// Separable resampling to width × height. Filters widen with the reduction
// factor when shrinking (so a triangle filter averages every source pixel
// instead of skipping some, which OpenCV's bilinear resize does), the
// vertical pass runs first and keeps floats, and the result is rounded to the
// nearest byte. 8-bit images of any channel count.
cv::Mat resample(const cv::Mat& source, int width, int height, ResampleFilter filter);

}  // namespace vexlo::ocr
