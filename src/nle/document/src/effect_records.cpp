// Readers of effects and their keyframe tracks.
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

Status read_json(const json::Node& node, Easing& out) {
  json::RecordReader reader("Easing");
  reader.required("x1", out.x1).required("y1", out.y1).required("x2", out.x2).required("y2", out.y2);
  return reader.read(node);
}

Status read_json(const json::Node& node, KeyframeTangent& out) {
  json::RecordReader reader("KeyframeTangent");
  reader.required("slope", out.slope).required("weight", out.weight);
  return reader.read(node);
}

Status read_json(const json::Node& node, KeyframeTangents& out) {
  json::RecordReader reader("KeyframeTangents");
  reader.optional("in", out.in).optional("out", out.out);
  return reader.read(node);
}

Status read_json(const json::Node& node, Keyframe& out) {
  // "easing" must hold its place in the array form (null allowed); "tangents"
  // came later and may be left off, so older four-element keyframes still read.
  out.tangents = {};
  json::RecordReader reader("Keyframe");
  reader.required("timeUs", out.timeUs)
      .required("value", out.value)
      .required("interpolation", out.interpolation)
      .optional("easing", out.easing)
      .defaulted("tangents", out.tangents);
  return reader.read(node);
}

Status read_json(const json::Node& node, KeyframeTrack& out) {
  json::RecordReader reader("KeyframeTrack");
  reader.required("property", out.property).required("keyframes", out.keyframes);
  return reader.read(node);
}

Status read_json(const json::Node& node, Effect& out) {
  json::RecordReader reader("Effect");
  reader.required("id", out.id)
      .required("kind", out.kind)
      .required("enabled", out.enabled)
      .required("parameters", out.parameters)
      .required("keyframes", out.keyframes);
  return reader.read(node);
}

}  // namespace vexlo::nle
