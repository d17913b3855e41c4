// JSON form of an evaluated frame, the reply the editor page draws from.
#include "vexlo/nle/document/evaluated.h"

#include <cmath>

#include "document_fields.h"

namespace vexlo::nle {

// JSON has no way to write NaN or an infinity, so those become null. The keyframe interpolation
// uses this too, which means an evaluated parameter can also be null.
json::Value finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

// The members written are those kCropFields lists, so a new Crop member needs an entry there to
// show up.
json::Value write_crop(const Crop& crop) { return json::record_value(crop, kCropFields); }

namespace {

json::Value write_parameters(const ParameterMap& parameters) {
  // Made an object up front so that an effect without parameters gives {} and not null.
  json::Value out = json::Value::object();
  for (const auto& [key, value] : parameters) out[key] = value;
  return out;
}

json::Value write_effect(const EvaluatedEffect& effect) {
  json::Value out = json::Value::object();
  out["id"] = effect.id;
  out["kind"] = effect.kind;
  out["parameters"] = write_parameters(effect.parameters);
  return out;
}

json::Value write_audio_item(const EvaluatedAudioItem& item) {
  json::Value out = json::Value::object();
  out["clipId"] = item.clipId;
  out["assetId"] = item.assetId;
  out["sourceTimeUs"] = item.sourceTimeUs;
  // A gain of minus infinity decibels arrives as null, so a reader must not take null for 0 dB.
  out["gainDb"] = finite_or_null(item.gainDb);
  out["pan"] = finite_or_null(item.pan);
  out["muted"] = item.muted;
  return out;
}

}  // namespace

json::Value write_evaluated_layer(const EvaluatedLayer& layer) {
  json::Value out = json::Value::object();
  out["clipId"] = layer.clipId;
  out["trackId"] = layer.trackId;
  out["assetId"] = layer.assetId;
  out["trackKind"] = layer.trackKind;
  out["sourceTimeUs"] = layer.sourceTimeUs;
  out["opacity"] = finite_or_null(layer.opacity);
  if (layer.transitionColor) {
    json::Value color = json::Value::object();
    color["color"] = layer.transitionColor->color;
    color["opacity"] = finite_or_null(layer.transitionColor->opacity);
    out["transitionColor"] = std::move(color);
  } else {
    // Written as null rather than left out, so the member is present on every layer.
    out["transitionColor"] = nullptr;
  }
  json::Value matrix = json::Value::array();
  // A flat list in stored order. An element that is not finite leaves a null in its place, which
  // keeps the others at their indexes.
  for (double m : layer.matrix) matrix.push_back(finite_or_null(m));
  out["matrix"] = std::move(matrix);
  out["crop"] = write_crop(layer.crop);
  json::Value effects = json::Value::array();
  for (const EvaluatedEffect& effect : layer.effects) effects.push_back(write_effect(effect));
  out["effects"] = std::move(effects);
  return out;
}

json::Value write_evaluated_frame(const EvaluatedFrame& frame) {
  json::Value out = json::Value::object();
  out["sequenceId"] = frame.sequenceId;
  out["timeUs"] = frame.timeUs;
  out["width"] = frame.width;
  out["height"] = frame.height;
  out["background"] = frame.background;
  out["quality"] = frame.quality;
  // Starting from an array makes a frame without layers give [] instead of null; audio does the
  // same. Both keep the order of the frame's own lists.
  json::Value layers = json::Value::array();
  for (const EvaluatedLayer& layer : frame.layers) layers.push_back(write_evaluated_layer(layer));
  out["layers"] = std::move(layers);
  json::Value audio = json::Value::array();
  for (const EvaluatedAudioItem& item : frame.audio) audio.push_back(write_audio_item(item));
  out["audio"] = std::move(audio);
  return out;
}

}  // namespace vexlo::nle
