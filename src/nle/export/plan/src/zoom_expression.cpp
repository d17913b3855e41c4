#include "vexlo/nle/export/plan/zoom_expression.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/json_members.h"
#include "vexlo/nle/document/keyframes.h"

namespace vexlo::nle::export_plan {
namespace {

using detail::member;

bool is_true(const json::Value* value) { return value && value->is_boolean() && value->get<bool>(); }
bool is_false(const json::Value* value) { return value && value->is_boolean() && !value->get<bool>(); }
bool is_text(const json::Value* value, std::string_view text) {
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

const json::Value* track_at(const json::Value& document, const std::string& id) {
  const json::Value* tracks = member(document, "tracks");
  return tracks ? member(*tracks, id) : nullptr;
}

bool any_solo(const json::Value& document, const json::Value& track_ids) {
  for (const json::Value& id : track_ids)
    if (id.is_string()) {
      const json::Value* track = track_at(document, id.get_ref<const std::string&>());
      if (track && is_true(member(*track, "solo"))) return true;
    }
  return false;
}

const json::Value* first_zoom_effect(const json::Value& clip) {
  const json::Value* effects = member(clip, "effects");
  if (!effects || !effects->is_array()) return nullptr;
  for (const json::Value& effect : *effects)
    if (is_text(member(effect, "kind"), "zoom") && !is_false(member(effect, "enabled"))) return &effect;
  return nullptr;
}

struct ZoomUse {
  const json::Value* clip = nullptr;
  const json::Value* effect = nullptr;
};

std::optional<ZoomUse> find_zoom(const json::Value& document, const json::Value& sequence,
                                 const json::Value& track_ids) {
  if (!track_ids.is_array()) return std::nullopt;
  const bool solo = any_solo(document, track_ids);
  for (const json::Value& id : track_ids) {
    if (!id.is_string()) continue;
    const json::Value* track = track_at(document, id.get_ref<const std::string&>());
    if (!track || !is_text(member(*track, "kind"), "video") || is_false(member(*track, "visible"))) continue;
    if (solo && !is_true(member(*track, "solo"))) continue;
    const json::Value* clips = member(*track, "clips");
    if (!clips || !clips->is_array()) continue;
    for (const json::Value& clip : *clips) {
      if (clip_in_side_by_side_composition(sequence, clip)) continue;
      if (const json::Value* effect = first_zoom_effect(clip)) return ZoomUse{&clip, effect};
    }
  }
  return std::nullopt;
}

double zoom_strength(const json::Value& effect) {
  return number_parameter(member(effect, "parameters"), effect_parameter("zoom", "zoomStrength"));
}

}  // namespace

bool effect_has_keyframe_track(const json::Value* effect, std::string_view property) {
  const json::Value* tracks = effect ? member(*effect, "keyframes") : nullptr;
  if (!tracks || !tracks->is_array()) return false;
  for (const json::Value& track : *tracks) {
    const json::Value* keyframes = member(track, "keyframes");
    if (is_text(member(track, "property"), property) && keyframes && keyframes->is_array() && !keyframes->empty())
      return true;
  }
  return false;
}

bool clip_in_side_by_side_composition(const json::Value& sequence, const json::Value& clip) {
  const json::Value* composition = member(sequence, "presentationComposition");
  if (!composition || !is_text(member(*composition, "layout"), "side-by-side")) return false;
  const json::Value* id = member(clip, "id");
  const json::Value* ids = member(*composition, "clipIds");
  if (!id || !id->is_string() || !ids || !ids->is_array()) return false;
  return std::find(ids->begin(), ids->end(), *id) != ids->end();
}

Result<std::string> zoom_scale_expression(const json::Value& document, const json::Value& sequence,
                                          const json::Value& track_ids) {
  std::optional<ZoomUse> zoom = find_zoom(document, sequence, track_ids);
  if (!zoom) return std::string("1");
  const json::Value* start = member(*zoom->clip, "timelineStartUs");
  const bool whole = start && (start->is_number_unsigned() || (start->is_number_integer() && start->get<std::int64_t>() >= 0));
  const std::uint64_t start_us = whole ? start->get<std::uint64_t>() : 0;
  VX_ASSIGN_OR_RETURN(std::string scale, keyframe_track_to_ffmpeg_expr(*zoom->effect, "scale", 1.0, start_us));
  const std::string inner = "(1+((" + scale + ")-1)*" + format_expr_number(zoom_strength(*zoom->effect)) + ")";
  return "(1/clip((" + inner + "),1,10))";
}

}  // namespace vexlo::nle::export_plan
