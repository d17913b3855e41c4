#pragma once
// What vexlo-ocr answers for one image, shared by its one-shot and serving
// modes so that both give the same bytes for the same picture.

#include <string>

#include <opencv2/core.hpp>

#include "vexlo/core/result.h"
#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr_tool {

inline constexpr const char* kImageUnreadable = "OCR_TOOL_IMAGE_UNREADABLE";

// The picture of a file as 8-bit BGR rows, or why it is none.
Result<cv::Mat> read_picture(const std::string& path);

// The lines the engine reads in the picture, one per text block in reading
// order, each ended by a line feed; `boxes` adds the block's box and
// confidence after a tab.
Result<std::string> picture_text(const ocr::OcrEngine& engine, const cv::Mat& bgr, bool boxes);

}  // namespace vexlo::ocr_tool
