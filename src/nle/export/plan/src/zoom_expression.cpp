/*
 * Turns a sequence's zoom effect into an FFmpeg expression for the visible fraction of the
 * picture, the reciprocal of the zoom factor.
 */
#include "vexlo/nle/export/plan/zoom_expression.h"

#include <string>

#include "effect_views.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/keyframes.h"

namespace vexlo::nle::export_plan {

bool effect_has_keyframe_track(const json::Value* effect, std::string_view property) {
  return effect != nullptr && has_keyed_property(lenient_effect(*effect), property);
}

bool clip_in_side_by_side_composition(const json::Value& sequence, const json::Value& clip) {
  return in_side_by_side_composition(sequence, clip);
}

Result<std::string> zoom_scale_expression(const json::Value& document, const json::Value& sequence,
                                          const json::Value& track_ids) {
  const SequenceZoom zoom = lenient_sequence_zoom(document, sequence, &track_ids);
  // No zoom means the whole picture; returning here also keeps the effect and clip dereferences
  // below off null.
  if (zoom.effect == nullptr) return std::string("1");
  const std::uint64_t start_us = lenient_start_us(*zoom.clip);
  VX_ASSIGN_OR_RETURN(std::string scale, keyframe_track_to_ffmpeg_expr(*zoom.effect, "scale", 1.0, start_us));
  const double strength =
      number_parameter(lenient_effect(*zoom.effect).parameters, effect_parameter("zoom", "zoomStrength"));
  // Strength scales only the part above 1: scale 2 at strength 0.5 gives 1.5, and the result is
  // 1/1.5, about 0.67.
  const std::string inner = "(1+((" + scale + ")-1)*" + format_expr_number(strength) + ")";
  // Clipping to 1..10 keeps the divisor above zero.
  return "(1/clip((" + inner + "),1,10))";
}

}  // namespace vexlo::nle::export_plan
