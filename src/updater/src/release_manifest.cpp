/*
 * Maps the JSON of a release envelope and of the release manifest onto their structs. Each reader
 * lists its required members and refuses unknown ones, and the manifest reader reaches Platforms
 * and Artifact through its nested members. The values are stored without being compared with the
 * release policy.
 */
#include "vexlo/updater/release_manifest.h"

#include "vexlo/updater/release_policy.h"
#include "vexlo/updater/strict_json.h"

namespace vexlo::updater {

Status read_json(const json::Node& node, Envelope& out) {
  return json::RecordReader("Envelope")
      .required("payload", out.payload)
      .required("signature", out.signature)
      .deny_unknown_fields()
      .read(node);
}

Status read_json(const json::Node& node, Artifact& out) {
  return json::RecordReader("Artifact")
      .required("url", out.url)
      .required("signature", out.signature)
      .required("sha256", out.sha256)
      .required("size", out.size)
      .deny_unknown_fields()
      .read(node);
}

Status read_json(const json::Node& node, Platforms& out) {
  // The member name is kPlatform, the same constant that artifact_relative_path puts into the
  // release path, so the two stay in step.
  return json::RecordReader("Platforms").required(kPlatform, out.linux_x86_64).deny_unknown_fields().read(node);
}

Status read_json(const json::Node& node, ReleaseManifest& out) {
  return json::RecordReader("ReleaseManifest")
      .required("schema", out.schema)
      .required("appId", out.appId)
      .required("channel", out.channel)
      .required("releaseSequence", out.releaseSequence)
      .required("version", out.version)
      .required("artifactKeyId", out.artifactKeyId)
      .required("commit", out.commit)
      .required("notes", out.notes)
      .required("platforms", out.platforms)
      .deny_unknown_fields()
      .read(node);
}

Result<Envelope> read_envelope(std::string_view bytes) { return read_record<Envelope>(bytes); }

Result<ReleaseManifest> read_release_manifest(std::string_view bytes) { return read_record<ReleaseManifest>(bytes); }

}  // namespace vexlo::updater
