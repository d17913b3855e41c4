#pragma once
// What evaluating a sequence at one moment yields: the frame's size and
// background, its visible layers and the clips that sound. Written as JSON for
// the editor page (the reply of the frame command).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

struct TransitionColor {
  std::string color;     // "#rrggbb"
  double opacity = 0;    // in (0, 1]
};

struct EvaluatedEffect {
  std::string id;
  std::string kind;
  ParameterMap parameters;  // keyframed values resolved at the frame's time
};

struct EvaluatedLayer {
  std::string clipId;
  std::string trackId;
  std::string assetId;
  std::string trackKind;
  std::int64_t sourceTimeUs = 0;
  double opacity = 0;
  std::optional<TransitionColor> transitionColor;
  // Row order m00 m01 m02 m10 m11 m12 m20 m21 m22; the last row is 0 0 1.
  std::array<double, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  Crop crop;
  std::vector<EvaluatedEffect> effects;
};

struct EvaluatedAudioItem {
  std::string clipId;
  std::string assetId;
  std::int64_t sourceTimeUs = 0;
  double gainDb = 0;
  double pan = 0;
  bool muted = false;
};

struct EvaluatedFrame {
  std::string sequenceId;
  std::int64_t timeUs = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string background;
  std::string quality;
  std::vector<EvaluatedLayer> layers;
  std::vector<EvaluatedAudioItem> audio;
};

// Every member always present; an absent transition colour and a number that
// is not finite are written as null. Objects list their keys in byte order.
json::Value write_evaluated_frame(const EvaluatedFrame& frame);
json::Value write_evaluated_layer(const EvaluatedLayer& layer);
json::Value write_crop(const Crop& crop);

// A float as a JSON number, or null when it is not finite.
json::Value finite_or_null(double value);

}  // namespace vexlo::nle
