#include "vexlo/nle/export/track_rules.h"

#include <algorithm>

#include "json_access.h"
#include "vexlo/nle/document/keyframes.h"
#include "vexlo/nle/export/effect_lookups.h"
#include "vexlo/nle/export/presentation_background.h"

namespace vexlo::nle {
namespace {

using namespace plan_detail;

const json::Value* track_of(const json::Value& document, const json::Value& id) {
  return id.is_string() ? member(member(document, "tracks"), id.get_ref<const std::string&>()) : nullptr;
}

}  // namespace

bool any_track_solo(const json::Value& document, const json::Value* track_ids) {
  if (track_ids == nullptr || !track_ids->is_array()) return false;
  return std::any_of(track_ids->begin(), track_ids->end(),
                     [&](const json::Value& id) { return is_true(member(track_of(document, id), "solo")); });
}

std::vector<const json::Value*> sequence_tracks(const json::Value& document, const json::Value& sequence) {
  std::vector<const json::Value*> out;
  const json::Value* ids = array_member(sequence, "trackIds");
  if (ids == nullptr) return out;
  for (const json::Value& id : *ids) {
    if (const json::Value* track = track_of(document, id)) out.push_back(track);
  }
  return out;
}

ReactionZoom first_reaction_zoom(const json::Value& document, const json::Value& sequence) {
  const bool solo = any_track_solo(document, member(sequence, "trackIds"));
  for (const json::Value* track : sequence_tracks(document, sequence)) {
    if (!text_is(member(track, "kind"), "video") || is_false(member(track, "visible"))) continue;
    if (solo && !is_true(member(track, "solo"))) continue;
    const json::Value* clips = array_member(*track, "clips");
    if (clips == nullptr) continue;
    for (const json::Value& clip : *clips) {
      if (clip_in_side_by_side_composition(sequence, clip)) continue;
      if (const json::Value* zoom = first_enabled_zoom_effect(member(clip, "effects"))) return {zoom, &clip};
    }
  }
  return {};
}

Result<std::string> zoom_reaction_expression(const json::Value& document, const json::Value& sequence) {
  const ReactionZoom zoom = first_reaction_zoom(document, sequence);
  if (zoom.effect == nullptr) return std::string("1");
  const std::uint64_t offset = unsigned_or(member(zoom.clip, "timelineStartUs"), 0);
  VX_ASSIGN_OR_RETURN(std::string scale, keyframed_parameter_expression(zoom.effect, "scale", 1.0, offset));
  const double strength = std::clamp(effect_parameter_number(zoom.effect, "zoomStrength", 1.0), 0.0, 2.0);
  return "(1/clip((" + ("(1+((" + scale + ")-1)*" + format_expr_number(strength) + ")") + "),1,10))";
}

}  // namespace vexlo::nle
