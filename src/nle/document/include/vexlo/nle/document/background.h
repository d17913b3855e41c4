#pragma once
// The background effect of a clip (backdrop, padding, corner radius, border)
// and the presentation composition's own backdrop merged into it.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/effect_values.h"
#include "vexlo/nle/document/evaluated.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

inline constexpr const char* kInvalidCompositionCode = "NLE_INVALID_PRESENTATION_COMPOSITION";
inline constexpr const char* kInvalidCompositionMessage = "Invalid presentation composition";

// The backdrop keys a presentation composition takes over from the clip's
// background, in the order they are copied. Every merge of a composition
// background (typed effects here, JSON documents elsewhere) uses this table.
inline constexpr std::array<std::string_view, 9> kCompositionBackgroundKeys{
    "backgroundType", "backgroundValue", "backgroundAssetId", "backgroundBlur", "color",
    "gradientStart",  "gradientEnd",     "gradientThird",     "gradientAngle"};

struct BackgroundParameters {
  EffectValues<"background"> values;  // every entry; the fields below are read from it
  std::string backgroundType{};  // "sequence", "gradient", "blur", "color", "image", "video"
  std::string backgroundValue{};
  std::string color{};
  std::string gradientStart{};
  std::string gradientEnd{};
  double gradientAngle = effect_parameter("background", "gradientAngle").number;
  double backgroundBlur = effect_parameter("background", "backgroundBlur").number;
  double padding = effect_parameter("background", "padding").number;
  double radius = effect_parameter("background", "radius").number;
  bool enabled = effect_parameter("background", "enabled").flag;
};

// The border's drawing: read from the background record's values.
struct BorderParameters {
  std::string style;  // "light-glass", "liquid-glass", "dark-glass", "watercolor"
  std::string color;  // the fill that belongs to the style
  double width = effect_parameter("background", "borderWidth").number;
  bool enabled = true;
  bool special_style = false;
};

std::optional<BackgroundParameters> background_parameters(const EvaluatedEffect* effect);
std::optional<BorderParameters> border_parameters(const EvaluatedEffect* effect,
                                                  const std::optional<BackgroundParameters>& background);
// A working copy of the clip's background effect (or the default one) whose
// backdrop comes from the composition.
EvaluatedEffect composition_background_effect(const EvaluatedEffect* effect, const PresentationComposition& composition);
// What a composition's background writes into a background effect: its
// backdrop keys as given while it is on ("enabled" anything but false), else
// the sequence backdrop without blur.
ParameterMap composition_background_override(const std::optional<ParameterMap>& background_parameters);
// Removes every backdrop key of the table, then writes the override.
void apply_composition_background_override(ParameterMap& parameters, const ParameterMap& override_entries);
// The same two steps on JSON values, for code that edits the document value:
// `background_parameters` is the composition's member (null or absent: off),
// `parameters` an effect's parameters object.
json::Value composition_background_override_json(const json::Value& background_parameters);
void apply_composition_background_override_json(json::Value& parameters, const json::Value& override_entries);
// A clip of a composition takes its background, in the export's own copy:
// its first frame effect (one appended, without a card, when it has none)
// switched on with the override written in; a frame that was switched off
// gets no card around the picture. Anything but an object is left alone.
void apply_composition_frame(json::Value& clip, const json::Value& override_entries);

Status validate_presentation_composition(const std::optional<PresentationComposition>& composition);

}  // namespace vexlo::nle
