/*
 * Carries a document to a drawable frame by value: evaluate_sequence_scene takes a sequence and a
 * time and returns either a FrameScene or a failure, and style_scene_layer maps one evaluated
 * layer to one StyledLayer. Optional members mark styles that a layer may lack.
 */
#pragma once
// The render scene of one output frame for the export compositor: the
// evaluated frame with every layer turned into a styled layer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/nle/document/background.h"
#include "vexlo/nle/document/cursor.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/effect_values.h"
#include "vexlo/nle/document/evaluated.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

struct WebcamParameters {
  EffectValues<"webcam"> values;  // every entry; the fields below are read from it
  // Unlike the numbers and flags below, which start from the effect's parameter table, these two
  // texts start empty, so whoever builds the struct has to fill them.
  std::string position{};  // one of nine positions
  std::string footage{};   // "none", "glass", "soft"
  double size = effect_parameter("webcam", "size").number;
  double customX = effect_parameter("webcam", "customX").number;
  double customY = effect_parameter("webcam", "customY").number;
  double margin = effect_parameter("webcam", "margin").number;
  double radius = effect_parameter("webcam", "radius").number;
  double shadow = effect_parameter("webcam", "shadow").number;
  bool show = effect_parameter("webcam", "show").flag;
  bool reactsToZoom = effect_parameter("webcam", "reactsToZoom").flag;
  bool mirror = effect_parameter("webcam", "mirror").flag;
  bool customPosition = effect_parameter("webcam", "customPosition").flag;
};

std::optional<WebcamParameters> webcam_parameters(const EvaluatedEffect* effect);

struct ShadowStyle {
  std::string target;  // "webcam", "housing", "frame"
  // Zero is outside the range, so a layer without a shadow is expressed by an empty `shadowStyle`,
  // not by a strength of 0.
  double strength = 0;  // (0, 100]
};

struct WatercolorAnimation {
  std::string firstColor = "#caff78";
  std::string secondColor = "#ffaa8a";
  // Microseconds, like the other times here: 18000000 is 18 seconds.
  std::int64_t durationUs = 18000000;
};

struct StyledLayer {
  std::string clipId;
  std::string trackId;
  std::string assetId;
  std::string trackKind;
  std::int64_t sourceTimeUs = 0;
  double opacity = 0;
  std::optional<TransitionColor> transitionColor;
  // Starts as nine zeros, not as the identity, so a layer needs its matrix set before it can be
  // placed.
  std::array<double, 9> matrix{};
  Crop crop;
  std::optional<BackgroundParameters> background;
  std::optional<BorderParameters> border;
  std::optional<ShadowStyle> shadowStyle;
  std::optional<WatercolorAnimation> watercolor;
  std::optional<WebcamParameters> webcam;
  std::optional<CursorClickParameters> cursor;
};

inline constexpr const char* kFrameSceneSchema = "vexlo-frame-scene";
inline constexpr std::uint32_t kFrameSceneVersion = 1;

struct FrameScene {
  // Both defaults come from the constants above, so a newly constructed scene already names its
  // schema and version.
  std::string schema = kFrameSceneSchema;
  std::uint32_t version = kFrameSceneVersion;
  std::string sequenceId;
  std::int64_t timeUs = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string background;
  std::string quality;
  std::vector<StyledLayer> layers;
  std::vector<EvaluatedAudioItem> audio;
};

// Returns a plain value with no failure path, so a problem with one layer's styling cannot be
// reported to the caller from here.
StyledLayer style_scene_layer(const EvaluatedLayer& layer, const std::optional<PresentationComposition>& composition);
Result<FrameScene> evaluate_sequence_scene(const Document& document, std::string_view sequence_id, std::int64_t time_us,
                                           std::string_view quality);

}  // namespace vexlo::nle
