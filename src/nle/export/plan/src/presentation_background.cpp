#include "vexlo/nle/export/plan/presentation_background.h"

#include "effect_views.h"
#include "vexlo/nle/document/parameters.h"
#include "vexlo/nle/document/background.h"
#include "vexlo/nle/document/working_copy.h"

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
    if (lenient_effect(effect).kind == "background") return effect;
  }
  effects.push_back(appended_frame_effect());
  return effects.back();
}

void apply_to_clip(json::Value& clip, const json::Value& override_entries) {
  if (!clip.is_object()) return;
  json::Value& effect = frame_effect(clip);
  const Effect frame = lenient_effect(effect);
  const bool was_enabled = frame.enabled && !parameter_is_bool(frame.parameters, "enabled", false);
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
  const json::Value* sequence = lenient_sequence(document, sequence_id);
  const std::optional<PresentationComposition> composition =
      sequence != nullptr ? lenient_presentation_composition(*sequence) : std::nullopt;
  if (!composition) return out;
  const json::Value override_entries(composition_background_override(composition->backgroundParameters));
  const json::Value* ids = lenient_track_ids(*sequence);
  if (ids == nullptr || !ids->is_array()) return out;
  // Read from the document as given, written into its copy.
  for (const json::Value& id : *ids) {
    const std::optional<ListedTrack> track = lenient_listed_track(document, id);
    if (!track || track->clips == nullptr) continue;
    if (track->settings.kind != "video" && track->settings.kind != "overlay") continue;
    for (json::Value& clip : *editable_track_clips(out, id.get_ref<const std::string&>()))
      apply_to_clip(clip, override_entries);
  }
  return out;
}

}  // namespace vexlo::nle::export_plan
