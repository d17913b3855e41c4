// Frame scene for the export compositor: every evaluated layer with the style
// records its effects call for.
#include "vexlo/nle/document/scene.h"

#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/document/parameters.h"

namespace vexlo::nle {
namespace {

// The first entry of a kind wins and later ones are ignored, so the order of the evaluated effects
// matters.
const EvaluatedEffect* first_of_kind(const std::vector<EvaluatedEffect>& effects, std::string_view kind) {
  for (const EvaluatedEffect& effect : effects) {
    if (effect.kind == kind) return &effect;
  }
  return nullptr;
}

}  // namespace

// No webcam effect gives an empty result, which style_scene_layer relies on to tell a webcam layer
// from others.
std::optional<WebcamParameters> webcam_parameters(const EvaluatedEffect* effect) {
  if (effect == nullptr) return std::nullopt;
  WebcamParameters out{.values = EffectValues<"webcam">(effect->parameters)};
  // The named fields below are read from the copy held in out.values, so that member has to be
  // built first.
  const EffectValues<"webcam">& v = out.values;
  out.position = v.text<"position">();
  out.footage = v.text<"footage">();
  out.show = v.flag<"show">();
  out.reactsToZoom = v.flag<"reactsToZoom">();
  out.mirror = v.flag<"mirror">();
  out.customPosition = v.flag<"customPosition">();
  out.size = v.number<"size">();
  out.customX = v.number<"customX">();
  out.customY = v.number<"customY">();
  out.margin = v.number<"margin">();
  out.radius = v.number<"radius">();
  out.shadow = v.number<"shadow">();
  return out;
}

StyledLayer style_scene_layer(const EvaluatedLayer& layer, const std::optional<PresentationComposition>& composition) {
  const EvaluatedEffect* background_effect = first_of_kind(layer.effects, "background");
  const EvaluatedEffect* webcam_effect = first_of_kind(layer.effects, "webcam");
  const EvaluatedEffect* cursor_effect = first_of_kind(layer.effects, "cursor");
  const EvaluatedEffect* click_effect = first_of_kind(layer.effects, "click");

  // Holds the merged background at function scope, because background_effect is pointed at it and
  // is still read by the background and border calls below.
  std::optional<EvaluatedEffect> merged;
  if (composition) {
    // background_effect may be null here; with a composition the layer ends up with a background
    // effect either way.
    merged = composition_background_effect(background_effect, *composition);
    background_effect = &*merged;
  }

  StyledLayer out;
  out.background = background_parameters(background_effect);
  // The border is derived from the same effect plus the background parameters just computed, so it
  // has to follow them.
  out.border = border_parameters(background_effect, out.background);
  out.webcam = webcam_parameters(webcam_effect);
  // A webcam effect settles the shadow alone: if its shadow is 0, the layer gets none, even when
  // an enabled background asks for one. Otherwise the background's strength is used, styled
  // "housing" with a border and "frame" without.
  if (out.webcam) {
    if (out.webcam->shadow > 0) out.shadowStyle = ShadowStyle{"webcam", out.webcam->shadow};
  } else if (out.background && out.background->enabled) {
    const double strength = out.background->values.number<"shadow">();
    if (strength > 0) out.shadowStyle = ShadowStyle{out.border ? "housing" : "frame", strength};
  }
  // Depends on the border chosen above; other border styles leave the watercolor record empty.
  if (out.border && out.border->style == "watercolor") out.watercolor = WatercolorAnimation{};
  out.cursor = cursor_click_parameters(cursor_effect, click_effect);

  out.clipId = layer.clipId;
  out.trackId = layer.trackId;
  out.assetId = layer.assetId;
  out.trackKind = layer.trackKind;
  out.sourceTimeUs = layer.sourceTimeUs;
  out.opacity = layer.opacity;
  out.transitionColor = layer.transitionColor;
  out.matrix = layer.matrix;
  out.crop = layer.crop;
  return out;
}

Result<FrameScene> evaluate_sequence_scene(const Document& document, std::string_view sequence_id, std::int64_t time_us,
                                           std::string_view quality) {
  VX_ASSIGN_OR_RETURN(EvaluatedFrame frame, evaluate_sequence_frame(document, sequence_id, time_us, quality));
  // This lookup cannot miss, since the evaluation succeeds only for a sequence it found and copies
  // that id into the frame. It must come before the next lines move the id out of the frame.
  const Sequence& sequence = document.sequences.at(frame.sequenceId);
  FrameScene scene;
  scene.sequenceId = std::move(frame.sequenceId);
  scene.timeUs = frame.timeUs;
  scene.width = frame.width;
  scene.height = frame.height;
  scene.background = std::move(frame.background);
  scene.quality = std::move(frame.quality);
  scene.layers.reserve(frame.layers.size());
  for (const EvaluatedLayer& layer : frame.layers) {
    // The composition belongs to the sequence, so the same one is applied to every layer. Layers
    // keep the order in which the evaluation produced them.
    scene.layers.push_back(style_scene_layer(layer, sequence.presentationComposition));
  }
  scene.audio = std::move(frame.audio);
  return scene;
}

}  // namespace vexlo::nle
