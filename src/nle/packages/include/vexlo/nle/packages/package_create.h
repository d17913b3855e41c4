#pragma once
// A new package is built whole in a dotted staging folder beside its final
// name and published by one rename that never replaces: after a crash there
// is either the complete package or a ".partial" leftover, never half a
// package under the final name.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/media/package_assets.h"

namespace vexlo::nle::packages {

inline constexpr std::string_view kProjectExists = "NLE project already exists";
inline constexpr std::string_view kStagingNoParent = "NLE recording package has no parent directory";

struct NleProjectReply {
  std::string project_path;
  json::Value document;
  bool recovered = false;
  std::vector<media::AdmittedMediaPath> media_resources;  // left out of the JSON when empty
  // What the open rebuilt from the recovery files and what it could not
  // use, for the page to tell the user; left out when there were none.
  std::optional<json::Value> recovery;
};
// {"projectPath","document","recovered"[,"mediaResources"][,"recovery"]}.
std::string serialize_project_reply(const NleProjectReply& reply);

// ".vexlo-recording-stage-<pid>-<seq>.partial" made new beside `target`.
Result<std::filesystem::path> create_recording_staging_root(const std::filesystem::path& target);

// The document as a package holds it: two spaces, keys ascending.
std::string package_document_text(const json::Value& document);

Result<NleProjectReply> create_nle_package(const std::filesystem::path& project_path, const json::Value& document);

}  // namespace vexlo::nle::packages
