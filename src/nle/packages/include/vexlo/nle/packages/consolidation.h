#pragma once
// Copying a package's external media into its media/owned folder so that it
// travels with the package: one asset, or every external asset of a
// document (a source shared by several assets is copied once). Each copy is
// checked against the asset's fingerprint, admitted for the window and
// granted to the package as imported media; a copy whose later steps fail is
// removed again by its identity.
//
// The callers run them under the package lease (package_lease.h); they
// answer media resources (path, media URL).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_approvals.h"

namespace vexlo::nle::packages {

struct MediaResource {
  std::string path;
  std::string resource_url;
};

struct ConsolidatedAsset {
  std::string asset_id;
  std::string path;
  std::optional<std::string> resource_url;
};

// "image", "audio" or "video" by the extension, ASCII case ignored.
media::MediaKind consolidation_kind(std::string_view path);

struct ConsolidationContext {
  const media::PackageMediaApprovals& approvals;
  media::LocalMediaRegistry& registry;
  std::string window_label;
};

// One external file copied into `package` (the bound package's path).
Result<MediaResource> consolidate_package_asset(const ConsolidationContext& context, std::string_view package,
                                                std::string_view source, std::string_view fingerprint,
                                                std::optional<std::uint64_t> expected_length);

// Every external asset of `document` in key order.
Result<std::vector<ConsolidatedAsset>> consolidate_document_assets(const ConsolidationContext& context,
                                                                   std::string_view package,
                                                                   const json::Value& document);

// Reads and checks a Reels package's reels.json: the reels room's reader,
// handed in by the commands that stand above both rooms.
using ReelsProjectCheck = Status (*)(const std::filesystem::path& package);

// The package the window's document is bound to, once the document at
// `package` (a normalized package path) reads and validates: with `reels`
// given, a package holding reels.json is read as a Reels project, any other
// by its project.json. Its read error, "PACKAGE_PATH_NOT_BOUND" when the
// window has no package, or "REELS_DOCUMENT_PATH_MISMATCH" when `package` is
// not the window's.
Result<std::string> read_window_project_document(const media::PackageMediaApprovals& approvals,
                                                 std::string_view label, const std::filesystem::path& package,
                                                 ReelsProjectCheck reels = nullptr);

std::string serialize_media_resource(const MediaResource& resource);
std::string serialize_consolidated_assets(const std::vector<ConsolidatedAsset>& assets);

}  // namespace vexlo::nle::packages
