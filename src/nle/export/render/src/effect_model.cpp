/*
 * Reads raw JSON effects, tracks and clips into typed records through the lenient readers, then
 * asks the document layer's rules about them: whether one is animated, a matte, a loop or a
 * filter. On top of these sit the route's own checks, which return a refusal text when a clip's
 * opacity or an overlay's animation cannot be drawn. The opacity rule exists both for a written
 * clip and for an evaluated layer, with the same threshold of 0.999999999.
 */
#include "vexlo/nle/export/render/effect_model.h"

#include <algorithm>
#include <cmath>

#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/parameters.h"
#include "vexlo/nle/document/route_rules.h"
#include "vexlo/nle/document/written_effects.h"
#include "vexlo/nle/export/render/export_plan.h"

namespace vexlo::nle::export_render {

namespace {

constexpr const char* kCardOpacity = "D3D11 opacity on a shadowed, housed, backdrop or webcam card requires Compatible";
constexpr const char* kAnisotropic =
    "D3D11 animated image overlays support uniform scale only; anisotropic scale uses Compatible";

bool in_unit_range(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }

// Compares the unanimated scales. Neither one written counts as uniform, just one written does
// not, and a value that is not a number counts as not written. The tolerance is one millionth of
// the larger scale, but at least 0.000001: 2 and 2.000001 agree, 1 and 1.01 do not.
bool uniform_static_scale(const Effect& effect) {
  const auto number = [&](std::string_view key) -> std::optional<double> {
    const json::Value* v = find_parameter(effect.parameters, key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return v->get<double>();
  };
  const auto x = number("scaleX");
  const auto y = number("scaleY");
  if (!x && !y) return true;
  if (!x || !y) return false;
  return std::abs(*x - *y) <= std::max({std::abs(*x), std::abs(*y), 1.0}) * 0.000001;
}

// Tells whether an effect makes the card one that cannot be translucent. A background whose
// enabled parameter is false never does. Otherwise a written type other than "sequence", a border
// or a shadow above 0 is enough; a missing type does not refuse by itself.
bool card_refuses(const Effect& effect) {
  if (effect.kind == "webcam") return true;
  if (effect.kind != "background") return false;
  const ParameterMap& params = effect.parameters;
  if (parameter_is_bool(params, "enabled", false)) return false;
  const json::Value* type = find_parameter(params, "backgroundType");
  if (type != nullptr && type->is_string() && type->get_ref<const std::string&>() != "sequence") return true;
  if (bool_parameter(params, effect_parameter("background", "borderEnabled"))) return true;
  return number_parameter(params, effect_parameter("background", "shadow")) > 0;
}

// The clip's effects read once as records, for the rules of the document
// layer.
Clip clip_effects(const json::Value& clip) {
  // Only the effects are filled in. A rule that reads another field of the clip would see its
  // default, so this helper suits rules about effects alone.
  Clip typed;
  typed.effects = lenient_clip_effects(clip);
  return typed;
}

}  // namespace

bool effect_is_active(const json::Value& effect) { return lenient_effect(effect).enabled; }

bool is_custom_role_effect(const json::Value& effect, std::string_view role) {
  const Effect e = lenient_effect(effect);
  // The enabled test is made here, whereas the four functions below hand the record straight to
  // their rule.
  return e.enabled && is_custom_role(e, role);
}
bool is_person_matte_effect(const json::Value& effect) { return is_person_matte(lenient_effect(effect)); }
bool is_media_loop_effect(const json::Value& effect) { return is_media_loop(lenient_effect(effect)); }
bool is_hidden_webcam_effect(const json::Value& effect) { return is_hidden_webcam(lenient_effect(effect)); }
bool is_filtering_effect(const json::Value& effect) { return is_filtering(lenient_effect(effect)); }

// The full qualification names the document layer's function for typed clips, not this one of the
// same name.
bool clip_has_person_matte(const json::Value& clip) { return vexlo::nle::clip_has_person_matte(clip_effects(clip)); }
bool clip_has_filter_effects(const json::Value& clip) { return clip_has_filtering(clip_effects(clip)); }

// False does not mean that the clip loops: a missing asset or one of another kind also gives
// false.
bool is_unlooped_video_clip(const json::Value& document, const json::Value& clip) {
  const json::Value* asset = lenient_asset_value(document, lenient_clip_asset_id(clip).value_or(""));
  if (asset == nullptr || lenient_asset_kind(*asset) != "video") return false;
  return !clip_has_media_loop(clip_effects(clip));
}

// Removes the clips in place and keeps the order of the rest. Iterators and references into the
// vector do not survive the call.
void retain_clips_without_hidden_webcam(std::vector<json::Value>& clips) {
  std::erase_if(clips, [](const json::Value& clip) { return clip_has_hidden_webcam(clip_effects(clip)); });
}

bool is_animated_track(const json::Value& track) { return is_animated(lenient_written_keyframe_track(track)); }

bool effect_is_animated(const json::Value& effect) { return !animated_tracks(lenient_written_effect(effect)).empty(); }

const json::Value* find_keyframe_track(const json::Value& effect, std::string_view property) {
  return first_track_keyframes(lenient_written_effect(effect), property);
}

// With the id and value removed, two keyframes that differ in nothing else compare as equal.
std::optional<json::Value> keyframe_timing(const json::Value& keyframe) {
  return keyframe_without(keyframe, {"id", "value"});
}

Status check_gpu_clip_opacity(const json::Value& clip) {
  double opacity = lenient_written_opacity(clip).value_or(1);
  if (!in_unit_range(opacity)) return route_refusal("D3D11 clip opacity is invalid");
  const std::vector<Effect> effects = lenient_clip_effects(clip);
  bool translucent = false;
  if (const Effect* transform = first_enabled_of_kind(effects, "transform")) {
    // Any number the transform writes is its opacity, so one out of range
    // is refused rather than read as the default.
    if (const json::Value* o = find_parameter(transform->parameters, "opacity"); o != nullptr && o->is_number()) {
      if (!in_unit_range(o->get<double>())) return route_refusal("D3D11 transform opacity is invalid");
      opacity = o->get<double>();
    }
    // An animated opacity counts as translucent whatever the static value, since its keyframes may
    // go below 1.
    translucent = animated_lane(*transform, "opacity") != nullptr;
  }
  if (!translucent && opacity >= 0.999999999) return {};
  if (first_enabled_effect(effects, card_refuses) != nullptr) return route_refusal(kCardOpacity);
  return {};
}

bool clip_has_overlay_effect(const Clip& clip) { return clip_draws_overlay(clip); }

// Applies the opacity rule of check_primary_layer to an evaluated layer, as a yes or no. A change
// to the limits or the card list there belongs here too.
bool layer_opacity_is_direct(const StyledLayer& layer) {
  const double o = layer.opacity;
  if (!std::isfinite(o) || o < 0 || o > 1.000000001) return false;
  if (o >= 0.999999999) return true;
  if (layer.shadowStyle || layer.border || layer.webcam) return false;
  return !(layer.background && layer.background->enabled && layer.background->backgroundType != "sequence");
}

Status check_animated_image_overlay(const json::Value& clip) {
  static const std::vector<std::string_view> allowed{"scaleX", "scaleY", "opacity", "positionX", "positionY"};
  for (const WrittenEffect& written : lenient_written_clip_effects(clip)) {
    const Effect& effect = written.effect;
    if (!effect.enabled) continue;
    // The pointers refer into the written effect, so they are good for this pass of the loop only.
    const std::vector<const WrittenKeyframeTrack*> tracks = animated_tracks(written);
    if (tracks.empty()) continue;
    if (effect.kind != "transform")
      return route_refusal("D3D11 animated image overlays require Compatible for animated " + effect.kind,
                           RefusedThing::Layers);
    for (const WrittenKeyframeTrack* track : tracks) {
      // The property is read without a test, so animated_tracks has to yield only tracks that name
      // one.
      const std::string& property = *track->property;
      if (std::find(allowed.begin(), allowed.end(), property) == allowed.end())
        return route_refusal("D3D11 animated image overlays require Compatible for animated " + property, RefusedThing::Layers);
    }
    const WrittenKeyframeTrack* x = first_track_of(tracks, "scaleX");
    const WrittenKeyframeTrack* y = first_track_of(tracks, "scaleY");
    // Two animated scales must have the same keyframes apart from ids. One animated scale alone is
    // never uniform, even if its values happen to equal the static one. With neither animated, the
    // static values decide.
    const bool uniform = (x && y) ? same_keyframes_but_ids(*x, *y) : (!x && !y) ? uniform_static_scale(effect) : false;
    if (!uniform) return route_refusal(kAnisotropic);
    const json::Value* rotation = find_parameter(effect.parameters, "rotation");
    // This catches a fixed rotation beside other animation; an animated rotation has already
    // failed the allowed list.
    if (rotation != nullptr && rotation->is_number() && std::abs(rotation->get<double>()) > 0.000000001)
      return route_refusal("D3D11 rotated animated image overlays require Compatible", RefusedThing::Layers);
  }
  return {};
}

}  // namespace vexlo::nle::export_render
