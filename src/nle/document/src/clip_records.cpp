// Readers of clips and their settings.
#include "vexlo/nle/document/records.h"

#include "document_fields.h"

namespace vexlo::nle {

// The optional color is cleared first, so an out that is used again cannot keep the color of an
// earlier read.
Status read_json(const json::Node& node, Transition& out) {
  out.color = {};
  json::RecordReader reader("Transition");
  reader.required("kind", out.kind)
      .required("durationUs", out.durationUs)
      .defaulted("color", out.color);
  return reader.read(node);
}

// All seven members are required, so a partial transform fails to read instead of being filled
// with defaults.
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

// The table is shared with the code that writes crops, and it makes all four sides mandatory.
Status read_json(const json::Node& node, Crop& out) { return json::read_record("Crop", node, out, kCropFields); }

Status read_json(const json::Node& node, AudioSettings& out) {
  json::RecordReader reader("AudioSettings");
  reader.required("gainDb", out.gainDb).required("muted", out.muted).required("pan", out.pan);
  return reader.read(node);
}

// The four members with a default are reset before reading, so a reused clip cannot carry over an
// old link, transition or source duration. A sourceDurationUs of 0 thus also stands for a document
// that does not give one.
Status read_json(const json::Node& node, Clip& out) {
  out.sourceDurationUs = 0;
  out.linkedGroupId = {};
  out.transitionIn = {};
  out.transitionOut = {};
  json::RecordReader reader("Clip");
  // This chain only registers names and targets. The node is first handed over in read(), so
  // nothing can be taken from it before then.
  reader.required("id", out.id)
      .required("assetId", out.assetId)
      .required("timelineStartUs", out.timelineStartUs)
      .required("durationUs", out.durationUs)
      .required("sourceStartUs", out.sourceStartUs)
      .defaulted("sourceDurationUs", out.sourceDurationUs)
      .required("speed", out.speed)
      .defaulted("linkedGroupId", out.linkedGroupId)
      .required("transform", out.transform)
      .required("crop", out.crop)
      .required("opacity", out.opacity)
      .required("audio", out.audio)
      .required("effects", out.effects)
      .defaulted("transitionIn", out.transitionIn)
      .defaulted("transitionOut", out.transitionOut);
  return reader.read(node);
}

}  // namespace vexlo::nle
