// Background and border parameters of a layer, the composition backdrop merge
// and the composition check that every evaluation runs first.
#include "vexlo/nle/document/background.h"

#include <cmath>

#include "vexlo/nle/document/parameters.h"

namespace vexlo::nle {
namespace {

constexpr std::size_t kMaxClipIdBytes = 120;
constexpr std::int64_t kMaxEndMotionUs = 9007199254740991;  // 2^53 - 1: exact in a page's numbers

bool valid_clip_id(const std::string& id) {
  if (id.empty() || id.size() > kMaxClipIdBytes) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool plain_value(const json::Value& value) {
  if (value.is_boolean() || value.is_string()) return true;
  return value.is_number() && std::isfinite(value.get<double>());
}

Error invalid_composition() { return make_error(kInvalidCompositionCode, kInvalidCompositionMessage); }

}  // namespace

std::optional<BackgroundParameters> background_parameters(const EvaluatedEffect* effect) {
  if (effect == nullptr) return std::nullopt;
  const ParameterMap& p = effect->parameters;
  BackgroundParameters out;
  const std::string type = string_parameter(p, "backgroundType", "sequence");
  out.backgroundType =
      (type == "blur" || type == "color" || type == "image" || type == "video" || type == "gradient") ? type : "sequence";
  out.enabled = bool_parameter(p, "enabled", true);
  out.backgroundValue = string_parameter(p, "backgroundValue", "");
  out.color = color_parameter(p, "color", "#d9eee3");
  out.gradientStart = color_parameter(p, "gradientStart", "#d8efe4");
  out.gradientEnd = color_parameter(p, "gradientEnd", "#b8c9ff");
  out.gradientAngle = number_parameter(p, "gradientAngle", 135, 0, 360);
  out.backgroundBlur = number_parameter(p, "backgroundBlur", 0, 0, 8);
  out.padding = number_parameter(p, "padding", 0.04, 0, 0.2);
  out.radius = number_parameter(p, "radius", 12.5, 0, 200);
  return out;
}

std::optional<BorderParameters> border_parameters(const EvaluatedEffect* effect,
                                                  const std::optional<BackgroundParameters>& background) {
  if (effect == nullptr || !background || !background->enabled || effect->parameters.empty()) return std::nullopt;
  if (!parameter_is_bool(effect->parameters, "borderEnabled", true)) return std::nullopt;
  BorderParameters out;
  const json::Value* style = find_parameter(effect->parameters, "borderStyle");
  const std::string name = style != nullptr && style->is_string() ? style->get<std::string>() : std::string();
  if (name == "liquid-glass" || name == "watercolor") {
    out.style = name;
    out.color = "rgba(255,255,255,.035)";
  } else if (name == "dark-glass" || name == "black") {
    out.style = "dark-glass";
    out.color = "rgba(44,48,46,.42)";
  } else {
    out.style = "light-glass";
    out.color = "rgba(246,248,252,.46)";
  }
  out.width = number_parameter(effect->parameters, "borderWidth", 16, 0, 64);
  out.enabled = true;
  out.special_style = out.style == "liquid-glass" || out.style == "watercolor";
  return out;
}

ParameterMap composition_background_override(const std::optional<ParameterMap>& background_parameters) {
  ParameterMap out;
  if (background_parameters && !parameter_is_bool(*background_parameters, "enabled", false)) {
    for (std::string_view key : kCompositionBackgroundKeys) {
      if (const json::Value* value = find_parameter(*background_parameters, key)) out.emplace(key, *value);
    }
    return out;
  }
  out.emplace("backgroundType", "sequence");
  out.emplace("backgroundBlur", 0);
  return out;
}

void apply_composition_background_override(ParameterMap& parameters, const ParameterMap& override_entries) {
  for (std::string_view key : kCompositionBackgroundKeys) parameters.erase(std::string(key));
  for (const auto& [key, value] : override_entries) parameters[key] = value;
}

json::Value composition_background_override_json(const json::Value& background_parameters) {
  if (!background_parameters.is_object()) return json::Value(composition_background_override(std::nullopt));
  ParameterMap entries;
  for (const auto& [key, value] : background_parameters.items()) entries.emplace(key, value);
  return json::Value(composition_background_override(entries));
}

void apply_composition_background_override_json(json::Value& parameters, const json::Value& override_entries) {
  if (!parameters.is_object()) parameters = json::Value::object();
  for (std::string_view key : kCompositionBackgroundKeys) parameters.erase(std::string(key));
  if (!override_entries.is_object()) return;
  for (const auto& [key, value] : override_entries.items()) parameters[key] = value;
}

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

Status validate_presentation_composition(const std::optional<PresentationComposition>& composition) {
  if (!composition) return {};
  const PresentationComposition& c = *composition;
  if (c.version != 1) return invalid_composition();
  if (c.layout != "side-by-side" && c.layout != "sequential") return invalid_composition();
  if (c.clipIds[0] == c.clipIds[1]) return invalid_composition();
  if (!valid_clip_id(c.clipIds[0]) || !valid_clip_id(c.clipIds[1])) return invalid_composition();
  if (c.endMotion.durationUs < 1 || c.endMotion.durationUs > kMaxEndMotionUs) return invalid_composition();
  if (c.sound && !(std::isfinite(c.sound->volume) && c.sound->volume >= 0 && c.sound->volume <= 1)) {
    return invalid_composition();
  }
  if (c.backgroundParameters) {
    for (const auto& [key, value] : *c.backgroundParameters) {
      if (!plain_value(value)) return invalid_composition();
    }
  }
  return {};
}

}  // namespace vexlo::nle
