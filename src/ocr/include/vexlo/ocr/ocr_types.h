#pragma once
// Records the engine hands out: detected boxes, line readings, text blocks.

#include <array>
#include <string>
#include <vector>

namespace vexlo::ocr {

struct OcrPoint {
  float x = 0;
  float y = 0;
  bool operator==(const OcrPoint&) const = default;
};

// A text line found by detection: corners top-left, top-right, bottom-right,
// bottom-left in pixels of the input image, and the box score (0 to 1).
struct DetectedBox {
  std::array<OcrPoint, 4> corners{};
  float score = 0;
};

// What the recogniser read in one box. `positions` holds one relative
// position (0 to 1 along the recognition input) per character of `text`.
// `space_evidence` holds, per character, the highest probability the
// recogniser gave its space class between the previous character and this
// one: a word gap it saw but did not write scores well above zero.
struct LineRecognition {
  std::string text;
  std::vector<float> positions;
  float confidence = 0;  // mean character probability, 0 for an empty text
  std::vector<float> space_evidence;
};

// One recognised line with its upright box in image pixels.
struct OcrTextBlock {
  std::string text;
  std::vector<float> positions;
  float confidence = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  std::vector<float> space_evidence;  // as in LineRecognition
};

}  // namespace vexlo::ocr
