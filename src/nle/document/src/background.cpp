// Background and border parameters of a layer, the composition backdrop merge
// and the composition check that every evaluation runs first.
#include "vexlo/nle/document/background.h"

#include <cmath>

#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/parameters.h"

namespace vexlo::nle {
namespace {

constexpr std::size_t kMaxClipIdBytes = 120;
constexpr std::int64_t kMaxEndMotionUs = 9007199254740991;  // 2^53 - 1: exact in a page's numbers

// Accepts 1 to 120 bytes of ASCII letters, digits and the marks - . : _ and nothing else. The
// ranges are compared directly, so the locale plays no part and the bytes of a multi-byte UTF-8
// character are refused.
bool valid_clip_id(const std::string& id) {
  if (id.empty() || id.size() > kMaxClipIdBytes) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Null, arrays and objects fail here. A number has to be finite as a double, so an infinity or a
// NaN held in memory fails as well.
bool plain_value(const json::Value& value) {
  if (value.is_boolean() || value.is_string()) return true;
  return value.is_number() && std::isfinite(value.get<double>());
}

Error invalid_composition() { return make_error(kInvalidCompositionCode, kInvalidCompositionMessage); }

// The frame given to a clip that has no background effect. Zero padding, radius and shadow and no
// border mean it carries the backdrop without drawing a card.
json::Value appended_composition_frame() {
  return json::Value{{"id", "__composition-background"},
                     {"kind", "background"},
                     {"enabled", true},
                     {"parameters", {{"enabled", true}, {"padding", 0}, {"radius", 0}, {"shadow", 0}, {"borderEnabled", false}}},
                     {"keyframes", json::Value::array()}};
}

// Gives the first effect whose lenient reading has the kind "background", or appends one. The
// result refers into the clip's own array, so it must not be used after that array grows or is
// replaced.
json::Value& composition_frame_effect(json::Value& clip) {
  json::Value& effects = clip["effects"];
  // Missing or malformed effects become an empty array, which the loop and push_back below rely
  // on.
  if (!effects.is_array()) effects = json::Value::array();
  for (json::Value& effect : effects) {
    if (lenient_effect(effect).kind == "background") return effect;
  }
  effects.push_back(appended_composition_frame());
  return effects.back();
}

}  // namespace

// Nothing comes back only for a null effect. A background that is switched off still yields a
// value, so callers have to look at enabled themselves, as border_parameters does.
std::optional<BackgroundParameters> background_parameters(const EvaluatedEffect* effect) {
  if (effect == nullptr) return std::nullopt;
  BackgroundParameters out{.values = EffectValues<"background">(effect->parameters)};
  const EffectValues<"background">& v = out.values;
  out.backgroundType = v.text<"backgroundType">();
  out.enabled = v.flag<"enabled">();
  out.backgroundValue = v.text<"backgroundValue">();
  out.color = v.text<"color">();
  out.gradientStart = v.text<"gradientStart">();
  out.gradientEnd = v.text<"gradientEnd">();
  out.gradientAngle = v.number<"gradientAngle">();
  out.backgroundBlur = v.number<"backgroundBlur">();
  out.padding = v.number<"padding">();
  out.radius = v.number<"radius">();
  return out;
}

// The border values come from the already read background. The effect itself serves only for the
// null test and the test for empty parameters, so pass the effect that the background was read
// from.
std::optional<BorderParameters> border_parameters(const EvaluatedEffect* effect,
                                                  const std::optional<BackgroundParameters>& background) {
  if (effect == nullptr || !background || !background->enabled || effect->parameters.empty()) return std::nullopt;
  const EffectValues<"background">& v = background->values;
  if (!v.flag<"borderEnabled">()) return std::nullopt;
  BorderParameters out;
  out.style = v.text<"borderStyle">();
  if (out.style == "liquid-glass" || out.style == "watercolor") {
    out.color = "rgba(255,255,255,.035)";
  } else if (out.style == "dark-glass") {
    out.color = "rgba(44,48,46,.42)";
  } else {
    // An unknown or empty style lands here too and gets the light colour.
    out.color = "rgba(246,248,252,.46)";
  }
  out.width = v.number<"borderWidth">();
  out.enabled = true;
  out.special_style = out.style == "liquid-glass" || out.style == "watercolor";
  return out;
}

ParameterMap composition_background_override(const std::optional<ParameterMap>& background_parameters) {
  ParameterMap out;
  // A map that stores enabled as false is treated like a missing one: both give the sequence
  // backdrop without blur.
  if (background_parameters && !parameter_is_bool(*background_parameters, "enabled", false)) {
    for (std::string_view key : kCompositionBackgroundKeys) {
      // Keys the composition does not hold are left out of the result instead of getting a
      // default. Applying the result therefore removes them from the clip as well.
      if (const json::Value* value = find_parameter(*background_parameters, key)) out.emplace(key, *value);
    }
    return out;
  }
  out.emplace("backgroundType", "sequence");
  out.emplace("backgroundBlur", 0);
  return out;
}

void apply_composition_background_override(ParameterMap& parameters, const ParameterMap& override_entries) {
  // The backdrop keys are cleared before the merge, so a value of the clip's own cannot survive
  // beside the composition's. Padding or border entries outside that key list stay as they were,
  // unless the override names them.
  for (std::string_view key : kCompositionBackgroundKeys) parameters.erase(std::string(key));
  for (const auto& [key, value] : override_entries) parameters[key] = value;
}

json::Value composition_background_override_json(const json::Value& background_parameters) {
  // Anything but an object, JSON null included, counts as a composition without background
  // parameters.
  if (!background_parameters.is_object()) return json::Value(composition_background_override(std::nullopt));
  ParameterMap entries;
  for (const auto& [key, value] : background_parameters.items()) entries.emplace(key, value);
  return json::Value(composition_background_override(entries));
}

// The JSON counterpart of the map merge, with the same order of erasing first and writing second.
// If the override is not an object, the backdrop keys are still removed and nothing is put in
// their place.
void apply_composition_background_override_json(json::Value& parameters, const json::Value& override_entries) {
  if (!parameters.is_object()) parameters = json::Value::object();
  for (std::string_view key : kCompositionBackgroundKeys) parameters.erase(std::string(key));
  if (!override_entries.is_object()) return;
  for (const auto& [key, value] : override_entries.items()) parameters[key] = value;
}

// Works on a copy, so the evaluated effect passed in stays unchanged. The clip's own enabled flag
// has to be read before the end of the function, where it is overwritten with true.
EvaluatedEffect composition_background_effect(const EvaluatedEffect* effect, const PresentationComposition& composition) {
  EvaluatedEffect out;
  if (effect != nullptr) {
    out = *effect;
  } else {
    out.id = "__composition-background";
    out.kind = "background";
    out.parameters = {{"padding", 0}, {"radius", 0}, {"shadow", 0}, {"borderEnabled", false}};
  }
  // A clip whose own background is off keeps the composition backdrop but no
  // frame around its picture.
  if (parameter_is_bool(out.parameters, "enabled", false)) {
    out.parameters["padding"] = 0;
    out.parameters["radius"] = 0;
    out.parameters["shadow"] = 0;
    out.parameters["borderEnabled"] = false;
  }
  apply_composition_background_override(out.parameters, composition_background_override(composition.backgroundParameters));
  out.parameters["enabled"] = true;
  return out;
}

// A missing composition is valid. The checks stop at the first failure, and they share one error,
// so the caller cannot tell from it which rule was broken.
Status validate_presentation_composition(const std::optional<PresentationComposition>& composition) {
  if (!composition) return {};
  const PresentationComposition& c = *composition;
  if (c.version != 1) return invalid_composition();
  if (c.layout != "side-by-side" && c.layout != "sequential") return invalid_composition();
  if (c.clipIds[0] == c.clipIds[1]) return invalid_composition();
  if (!valid_clip_id(c.clipIds[0]) || !valid_clip_id(c.clipIds[1])) return invalid_composition();
  if (c.endMotion.durationUs < 1 || c.endMotion.durationUs > kMaxEndMotionUs) return invalid_composition();
  // Written as a negated range so that a NaN volume fails. Both 0 and 1 are allowed, and a
  // composition without sound skips the check.
  if (c.sound && !(std::isfinite(c.sound->volume) && c.sound->volume >= 0 && c.sound->volume <= 1)) {
    return invalid_composition();
  }
  if (c.backgroundParameters) {
    // Only the kind of the values is checked. Key names are not, and
    // composition_background_override later picks out the ones it knows.
    for (const auto& [key, value] : *c.backgroundParameters) {
      if (!plain_value(value)) return invalid_composition();
    }
  }
  return {};
}

// Changes the clip in place and leaves a clip that is not an object alone.
void apply_composition_frame(json::Value& clip, const json::Value& override_entries) {
  if (!clip.is_object()) return;
  json::Value& effect = composition_frame_effect(clip);
  const Effect frame = lenient_effect(effect);
  // Has to be worked out before the parameters are touched, since the last two lines switch the
  // frame on at both levels. The frame counts as on only if the effect and its enabled parameter
  // both allow it.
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

}  // namespace vexlo::nle
