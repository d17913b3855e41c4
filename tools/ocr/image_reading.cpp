/*
 * Decodes an image file with OpenCV, shows its pixels to the OCR engine through a view and joins
 * the recognised blocks into text.
 */
#include "image_reading.h"

#include <opencv2/imgcodecs.hpp>

#include "vexlo/core/decimal_text.h"
#include "vexlo/core/json.h"

namespace vexlo::ocr_tool {

Result<cv::Mat> read_picture(const std::string& path) {
  cv::Mat bgr;
  try {
    bgr = cv::imread(path, cv::IMREAD_COLOR);
  } catch (const cv::Exception& e) {
    return make_error(kImageUnreadable, "cannot read " + path + ": " + e.what());
  }
  // For a missing or undecodable file imread can return an empty matrix without throwing, so the
  // catch alone is not enough.
  if (bgr.empty()) return make_error(kImageUnreadable, "cannot read " + path + " as an image");
  return bgr;
}

Result<std::string> picture_text(const ocr::OcrEngine& engine, const cv::Mat& bgr, bool boxes) {
  // The view takes a pointer to the pixels of bgr; step[0] is the row stride in bytes, which can
  // exceed cols * 3.
  const ocr::ImageView view{bgr.data, static_cast<std::uint32_t>(bgr.cols), static_cast<std::uint32_t>(bgr.rows),
                            bgr.step[0], ocr::PixelLayout::Bgr8};
  VX_ASSIGN_OR_RETURN(const auto blocks, ocr::run_ocr(engine, view, ocr::BlockOrder::ReadingOrder));
  std::string text;
  for (const auto& block : blocks) {
    text += block.text;
    if (boxes) {
      using json::format_f32;
      text += "\t[" + format_f32(block.x) + " " + format_f32(block.y) + " " + format_f32(block.width) + " " +
              format_f32(block.height) + "] " + fixed_decimal(block.confidence, 3);
    }
    text += '\n';
  }
  return text;
}

}  // namespace vexlo::ocr_tool
