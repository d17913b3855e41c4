#pragma once
// Reads of a sequence's clips that export planning needs as FFmpeg text: the
// inverse zoom factor of the sequence's first active zoom effect, and
// whether an effect animates a property.

#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::export_plan {

// A keyframe track for `property` (exact text) with at least one keyframe.
bool effect_has_keyframe_track(const json::Value* effect, std::string_view property);

// The clip is one of the two a side-by-side composition lays out.
bool clip_in_side_by_side_composition(const json::Value& sequence, const json::Value& clip);

// "(1/clip((1+((E)-1)*Z),1,10))" for the first enabled zoom effect on the
// visible (and, when any is solo, solo) video tracks, E its "scale"
// expression and Z its strength clamped to 0..2; "1" when there is none.
Result<std::string> zoom_scale_expression(const json::Value& document, const json::Value& sequence,
                                          const json::Value& track_ids);

}  // namespace vexlo::nle::export_plan
