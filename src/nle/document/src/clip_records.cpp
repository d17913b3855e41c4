// Readers of clips and their settings.
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

Status read_json(const json::Node& node, Transition& out) {
  json::RecordReader reader("Transition");
  reader.required("kind", out.kind)
      .required("durationUs", out.durationUs)
      .defaulted("color", out.color, std::optional<std::string>{});
  return reader.read(node);
}

Status read_json(const json::Node& node, Transform& out) {
  json::RecordReader reader("Transform");
  reader.required("positionX", out.positionX)
      .required("positionY", out.positionY)
      .required("scaleX", out.scaleX)
      .required("scaleY", out.scaleY)
      .required("rotation", out.rotation)
      .required("anchorX", out.anchorX)
      .required("anchorY", out.anchorY);
  return reader.read(node);
}

Status read_json(const json::Node& node, Crop& out) {
  json::RecordReader reader("Crop");
  reader.required("top", out.top)
      .required("right", out.right)
      .required("bottom", out.bottom)
      .required("left", out.left);
  return reader.read(node);
}

Status read_json(const json::Node& node, AudioSettings& out) {
  json::RecordReader reader("AudioSettings");
  reader.required("gainDb", out.gainDb).required("muted", out.muted).required("pan", out.pan);
  return reader.read(node);
}

Status read_json(const json::Node& node, Clip& out) {
  json::RecordReader reader("Clip");
  reader.required("id", out.id)
      .required("assetId", out.assetId)
      .required("timelineStartUs", out.timelineStartUs)
      .required("durationUs", out.durationUs)
      .required("sourceStartUs", out.sourceStartUs)
      .defaulted("sourceDurationUs", out.sourceDurationUs, std::int64_t{0})
      .required("speed", out.speed)
      .defaulted("linkedGroupId", out.linkedGroupId, std::optional<std::string>{})
      .required("transform", out.transform)
      .required("crop", out.crop)
      .required("opacity", out.opacity)
      .required("audio", out.audio)
      .required("effects", out.effects)
      .defaulted("transitionIn", out.transitionIn, std::optional<Transition>{})
      .defaulted("transitionOut", out.transitionOut, std::optional<Transition>{});
  return reader.read(node);
}

}  // namespace vexlo::nle
