/*
 * Maps error kinds to codes and message prefixes through one table, read in one direction to make
 * an error and in the other to recover its kind from the code.
 */
#include "vexlo/ocr/ocr.h"

#include <string>

namespace vexlo::ocr {
namespace {

struct KindInfo {
  OcrErrorKind kind;
  const char* code;
  const char* prefix;
};

// Codes must differ between rows, because the lookup by code returns the first match.
constexpr KindInfo kKinds[] = {
    {OcrErrorKind::Model, kOcrModelError, "model error: "},
    {OcrErrorKind::Utf8Conversion, kOcrUtf8Error, "UTF-8 conversion failed: "},
    {OcrErrorKind::DegenerateTextRegion, kOcrDegenerateRegion, "degenerate text region: "},
    {OcrErrorKind::Projection, kOcrProjectionError, "projection failed: "},
    {OcrErrorKind::General, kOcrGeneralError, "general error: "},
};

}  // namespace

OcrError make_ocr_error(OcrErrorKind kind, std::string_view detail) {
  for (const auto& info : kKinds) {
    if (info.kind == kind) return vexlo::make_error(info.code, std::string(info.prefix) + std::string(detail));
  }
  // A kind without a row is still reported, as a general error.
  return vexlo::make_error(kOcrGeneralError, "general error: " + std::string(detail));
}

std::optional<OcrErrorKind> ocr_error_kind(const vexlo::Error& error) {
  for (const auto& info : kKinds) {
    if (error.code == info.code) return info.kind;
  }
  return std::nullopt;
}

}  // namespace vexlo::ocr
