#pragma once
// Errors of the OCR engine. An `OcrError` is a vexlo::Error whose code names
// its kind and whose message is the kind's display text: the kind's prefix
// followed by the detail ("model error: ...", "general error: ...").

#include <optional>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::ocr {

using OcrError = vexlo::Error;

enum class OcrErrorKind {
  Model,                 // ONNX Runtime failed: sessions, tensors, runs, outputs
  Utf8Conversion,        // the dictionary is not valid UTF-8
  DegenerateTextRegion,  // a box too small or too flat to straighten
  Projection,            // the perspective transform or the warp failed
  General,               // threading set-up, whole-image recognition
};

inline constexpr const char* kOcrModelError = "OCR_MODEL_ERROR";
inline constexpr const char* kOcrUtf8Error = "OCR_UTF8_CONVERSION_FAILED";
inline constexpr const char* kOcrDegenerateRegion = "OCR_DEGENERATE_TEXT_REGION";
inline constexpr const char* kOcrProjectionError = "OCR_PROJECTION_FAILED";
inline constexpr const char* kOcrGeneralError = "OCR_GENERAL_ERROR";

OcrError make_ocr_error(OcrErrorKind kind, std::string_view detail);
// The kind of an error made by make_ocr_error; nothing for any other error.
std::optional<OcrErrorKind> ocr_error_kind(const vexlo::Error& error);

}  // namespace vexlo::ocr
