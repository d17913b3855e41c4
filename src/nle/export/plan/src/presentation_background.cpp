#include "vexlo/nle/export/plan/presentation_background.h"

#include "json_access.h"
#include "vexlo/nle/document/background.h"

namespace vexlo::nle::export_plan {
namespace {

using namespace plan_detail;

json::Value appended_frame_effect() {
  return json::Value{{"id", "__composition-background"},
                     {"kind", "background"},
                     {"enabled", true},
                     {"parameters", {{"enabled", true}, {"padding", 0}, {"radius", 0}, {"shadow", 0}, {"borderEnabled", false}}},
                     {"keyframes", json::Value::array()}};
}

json::Value& frame_effect(json::Value& clip) {
  json::Value& effects = clip["effects"];
  if (!effects.is_array()) effects = json::Value::array();
  for (json::Value& effect : effects) {
    if (text_is(member(effect, "kind"), "background")) return effect;
  }
  effects.push_back(appended_frame_effect());
  return effects.back();
}

void apply_to_clip(json::Value& clip, const json::Value& override_entries) {
  if (!clip.is_object()) return;
  json::Value& effect = frame_effect(clip);
  bool was_enabled = !is_false(member(effect, "enabled"));
  if (was_enabled) was_enabled = boolean(member(member(effect, "parameters"), "enabled")).value_or(true);
  json::Value& parameters = effect["parameters"];
  apply_composition_background_override_json(parameters, override_entries);
  // A frame that was switched off takes the composition's backdrop without
  // a card around the picture.
  if (!was_enabled) {
    parameters["padding"] = 0;
    parameters["radius"] = 0;
    parameters["shadow"] = 0;
    parameters["borderEnabled"] = false;
  }
  parameters["enabled"] = true;
  effect["enabled"] = true;
}

}  // namespace

json::Value resolve_presentation_background_parameters(const json::Value& document, std::string_view sequence_id) {
  json::Value out = document;
  const json::Value* sequence = member(member(document, "sequences"), sequence_id);
  const json::Value* composition = member(sequence, "presentationComposition");
  if (composition == nullptr || !composition->is_object()) return out;
  const json::Value* background = member(composition, "backgroundParameters");
  const json::Value override_entries =
      composition_background_override_json(background != nullptr ? *background : json::Value());
  const json::Value* ids = array_member(*sequence, "trackIds");
  auto tracks = out.find("tracks");
  if (ids == nullptr || tracks == out.end() || !tracks->is_object()) return out;
  for (const json::Value& id : *ids) {
    if (!id.is_string()) continue;
    auto track = tracks->find(id.get_ref<const std::string&>());
    if (track == tracks->end()) continue;
    if (!text_is(member(*track, "kind"), "video") && !text_is(member(*track, "kind"), "overlay")) continue;
    auto clips = track->find("clips");
    if (clips == track->end() || !clips->is_array()) continue;
    for (json::Value& clip : *clips) apply_to_clip(clip, override_entries);
  }
  return out;
}

}  // namespace vexlo::nle::export_plan
