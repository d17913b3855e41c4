/*
 * Carries capture marks on a clip's JSON as three underscore-prefixed members; the writer sets all
 * three, while the reader takes them independently, so one that is absent or malformed does not
 * stop the others.
 */
#include "vexlo/nle/document/capture_marks.h"

#include "vexlo/nle/document/json_members.h"
#include "vexlo/nle/document/lenient_values.h"

namespace vexlo::nle {

CaptureMarks lenient_capture_marks(const json::Value& clip) {
  CaptureMarks marks;
  if (const json::Value* content = detail::member(clip, "_captureContent")) {
    CaptureContentRect rect;
    // Reading into a local first keeps a half-filled rectangle out of the marks when the strict
    // reader fails.
    if (read_json(json::node_from_value(*content), rect).ok()) marks.content = rect;
  }
  marks.effectStartUs = lenient::whole_number(detail::member(clip, "_captureEffectStartUs"));
  marks.originalDurationUs = lenient::whole_number(detail::member(clip, "_captureOriginalDurationUs"));
  return marks;
}

void write_capture_marks(json::Value& piece, const CaptureContentRect& content, std::uint64_t effect_start_us,
                         std::uint64_t original_duration_us) {
  piece["_captureContent"] = write_capture_content_rect(content);
  piece["_captureEffectStartUs"] = effect_start_us;
  piece["_captureOriginalDurationUs"] = original_duration_us;
}

}  // namespace vexlo::nle
