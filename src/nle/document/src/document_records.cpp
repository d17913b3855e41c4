// Readers of the top-level records of the document view.
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

namespace {

const std::string* loose_text(const json::Node* node) {
  return node != nullptr && node->kind == json::Kind::String ? &node->string_value : nullptr;
}

// The members the export routes check an asset by, read from the object form
// only (the array form keeps its three places) and leniently: anything but a
// string is absent.
void read_route_members(const json::Node& node, Asset& out) {
  if (node.kind != json::Kind::Object) return;
  if (const std::string* kind = loose_text(node.find("kind"))) out.kind = *kind;
  if (const std::string* codec = loose_text(node.find("codec"))) out.codec = *codec;
  const json::Node* location = node.find("location");
  if (location != nullptr && location->kind == json::Kind::Object)
    if (const std::string* path = loose_text(location->find("path"))) out.path = *path;
}

}  // namespace

Status read_json(const json::Node& node, Asset& out) {
  // Every field may be left out, so an array of any length up to three reads.
  out.width = {};
  out.height = {};
  out.captureTelemetryAssetId = {};
  out.kind.clear();
  out.path = {};
  out.codec.clear();
  json::RecordReader reader("Asset");
  reader.defaulted("width", out.width)
      .defaulted("height", out.height)
      .defaulted("captureTelemetryAssetId", out.captureTelemetryAssetId);
  VX_TRY(reader.read(node));
  read_route_members(node, out);
  return {};
}

Status read_json(const json::Node& node, Sequence& out) {
  out.presentationComposition = {};
  json::RecordReader reader("Sequence");
  reader.required("id", out.id)
      .required("width", out.width)
      .required("height", out.height)
      .required("durationUs", out.durationUs)
      .required("background", out.background)
      .required("trackIds", out.trackIds)
      .required("frameRate", out.frameRate)
      .defaulted("presentationComposition", out.presentationComposition);
  return reader.read(node);
}

Status read_json(const json::Node& node, Track& out) {
  out.solo = false;
  json::RecordReader reader("Track");
  reader.required("id", out.id)
      .required("kind", out.kind)
      .required("visible", out.visible)
      .required("muted", out.muted)
      .defaulted("solo", out.solo)
      .required("clips", out.clips);
  return reader.read(node);
}

Status read_json(const json::Node& node, Document& out) {
  out.assets = {};
  out.captureTelemetry = {};
  json::RecordReader reader("Document");
  reader.required("format", out.format)
      .required("documentVersion", out.documentVersion)
      .required("activeSequenceId", out.activeSequenceId)
      .defaulted("assets", out.assets)
      .required("sequences", out.sequences)
      .required("tracks", out.tracks)
      .defaulted("captureTelemetry", out.captureTelemetry);
  return reader.read(node);
}

Result<Document> read_document(const json::Value& root) { return read_record<Document>(root); }

Result<ParameterMap> read_parameter_map(const json::Value& value) {
  return json::read_value<ParameterMap>(value);
}

}  // namespace vexlo::nle
