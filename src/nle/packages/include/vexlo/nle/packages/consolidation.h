#pragma once
// Copying a package's external media into its media/owned folder so that it
// travels with the package: one asset, or every external asset of a
// document (a source shared by several assets is copied once). Each copy is
// checked against the asset's fingerprint, admitted for the window and
// granted to the package as imported media; a copy whose later steps fail is
// removed again by its identity.
//
// The operations run under the package lease "NLE package create / recovery
// open" and answer media resources (path, media URL).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/packages/package_commands.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle {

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

// Runs `body` inside the package lease: refusals and a failed completion
// are "NLE_UPDATE_PACKAGE_ADMISSION: ", "..._START: " and "..._COMPLETION: "
// and the reason; a failed body releases the lease uncompleted.
template <class T, class F>
Result<T> with_package_lease(const update_safety::UpdateSafety& safety, F&& body);

std::string serialize_media_resource(const MediaResource& resource);
std::string serialize_consolidated_assets(const std::vector<ConsolidatedAsset>& assets);

// ---- implementation of the lease frame ----
Error package_lease_error(std::string_view stage, const update_safety::UpdateSafetyError& error);

template <class T, class F>
Result<T> with_package_lease(const update_safety::UpdateSafety& safety, F&& body) {
  auto lease = safety.begin_update_lease(update_safety::TaskKind::Sidecar, kPackageLeaseLabel);
  if (!lease.ok()) return package_lease_error("ADMISSION", lease.error());
  if (auto started = update_safety::run_under_update_lease(*lease); !started.ok())
    return package_lease_error("START", started.error());
  Result<T> result = body();
  if (!result.ok()) {
    (void)update_safety::release_update_lease(std::move(*lease));
    return result;
  }
  if (auto completed = update_safety::complete_update_lease(std::move(*lease), false); !completed.ok())
    return package_lease_error("COMPLETION", completed.error());
  return result;
}

}  // namespace vexlo::nle
