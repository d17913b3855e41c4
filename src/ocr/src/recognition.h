#pragma once
// Text-line recognition: straighten one box, run the recogniser, decode.

#include <cstdint>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr {

struct LineTensor {
  std::vector<float> values;  // [1, 3, height, width], channel-major
  std::uint32_t width = 0;
};

// The straightened, scaled and normalised crop of `box`, or the degenerate
// text region or projection error.
Result<LineTensor> crop_text_line(const ImageView& image, const DetectedBox& box,
                                  std::uint32_t input_height, bool fixed_width,
                                  std::int32_t fixed_input_width);

// Width of the recognition input for a crop of crop_width × crop_height:
// the target width (resized crop) and the tensor width (with padding).
struct LineWidths {
  std::uint32_t target = 0;
  std::uint32_t tensor = 0;
};
LineWidths recognition_widths(std::uint32_t crop_width, std::uint32_t crop_height,
                              std::uint32_t input_height, bool fixed_width,
                              std::int32_t fixed_input_width);

// Rows of class probabilities, T rows of C values each.
struct ClassRows {
  std::vector<float> values;
  std::size_t steps = 0;    // T
  std::size_t classes = 0;  // C
};

// Greedy CTC decoding: class 0 is the blank, class i stands for keys[i - 1].
LineRecognition ctc_greedy_decode(const ClassRows& rows, const std::vector<std::string>& keys);

// crop, borrow a session, run, give it back, decode.
Result<LineRecognition> recognize_text_box(const OcrEngine& engine, const ImageView& image,
                                           const DetectedBox& box);

}  // namespace vexlo::ocr
