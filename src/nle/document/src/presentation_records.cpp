// Readers of a sequence's presentation composition.
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

Status read_json(const json::Node& node, PresentationMotion& out) {
  json::RecordReader reader("PresentationMotion");
  reader.required("enabled", out.enabled).required("durationUs", out.durationUs);
  return reader.read(node);
}

Status read_json(const json::Node& node, PresentationSound& out) {
  json::RecordReader reader("PresentationSound");
  reader.required("enabled", out.enabled).required("volume", out.volume);
  return reader.read(node);
}

Status read_json(const json::Node& node, PresentationComposition& out) {
  // backgroundParameters must hold its place in the array form (null: none);
  // sound may be left off the end.
  out.sound = {};
  json::RecordReader reader("PresentationComposition");
  reader.required("version", out.version)
      .required("layout", out.layout)
      .required("clipIds", out.clipIds)
      .optional("backgroundParameters", out.backgroundParameters)
      .required("endMotion", out.endMotion)
      .defaulted("sound", out.sound);
  return reader.read(node);
}

}  // namespace vexlo::nle
