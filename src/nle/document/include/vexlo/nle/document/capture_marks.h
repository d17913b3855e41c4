#pragma once
// The marks the Compatible export writes on each piece of a recording's clip
// it cuts where the recorded area changes, in its own copy of the document
// (never the person's): the piece's part of the recorded picture, and the
// start and length of the whole clip its effects stay timed against. Read
// back leniently: a mark left out or of another type is absent, and each
// reader falls back to the clip's own value.

#include <cstdint>
#include <optional>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle {

struct CaptureMarks {
  std::optional<CaptureContentRect> content;        // `_captureContent`, when it reads as a rectangle
  std::optional<std::uint64_t> effectStartUs;       // `_captureEffectStartUs`, a non-negative integer
  std::optional<std::uint64_t> originalDurationUs;  // `_captureOriginalDurationUs`, the same
};

CaptureMarks lenient_capture_marks(const json::Value& clip);
// Writes the three marks on a piece (an object), replacing any it had.
void write_capture_marks(json::Value& piece, const CaptureContentRect& content, std::uint64_t effect_start_us,
                         std::uint64_t original_duration_us);

}  // namespace vexlo::nle
