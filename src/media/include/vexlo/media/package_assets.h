#pragma once
// The two walks over a package document's `assets` table: admitting what an
// opened package may show in its window, and checking that a saved package's
// assets are all present, covered and in place before an update.
//
// Editor documents keep `assets` at the top; reels documents keep working
// assets at /working/assets and each moment's at /moments/N/document/assets,
// gathered into one table under the keys "working:<key>" and
// "moment:<N>:<key>".

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_approvals.h"

namespace vexlo::media {

// One admitted file: the path as the document (or caller) wrote it and its
// media URL. As JSON: {"path": ..., "resourceUrl": ...}.
struct AdmittedMediaPath {
  std::string path;
  std::string resource_url;
  bool operator==(const AdmittedMediaPath&) const = default;
};
json::Value admitted_media_json(const std::vector<AdmittedMediaPath>& media);

// Opens a package document in a window. A package neither approved in this
// run nor a current project of `store` shows nothing: an empty list, the
// window unbound, the document untouched. Otherwise the window is bound to
// the package, its media start a fresh owner (every earlier URL of the window
// stops working) and each asset that may be shown is admitted; one that may
// not gets `"offline": true` in `document` instead of failing the open.
// Codes: MEDIA_PACKAGE_UNAVAILABLE and the registry's owner codes.
Result<std::vector<AdmittedMediaPath>> approve_package_document_assets(PackageMediaApprovals& approvals,
                                                                       const MediaGrantStore* store,
                                                                       LocalMediaRegistry& registry,
                                                                       std::string_view label,
                                                                       std::string_view package_root,
                                                                       json::Value& document);
Result<std::vector<AdmittedMediaPath>> approve_reels_package_assets(PackageMediaApprovals& approvals,
                                                                    const MediaGrantStore* store,
                                                                    LocalMediaRegistry& registry,
                                                                    std::string_view label,
                                                                    std::string_view package_root,
                                                                    json::Value& document);

// Canonical path and grant role ("image", "video", "audio", "generated-json").
using SavedAssetSet = std::set<std::pair<std::string, std::string>>;
struct SavedPackageAssets {
  SavedAssetSet owned_assets;
  SavedAssetSet external_assets;
};
// {"owned":[[path,role],...],"external":[...]} in that order.
std::string saved_package_assets_text(const SavedPackageAssets& assets);

// Every asset must be online, owned (directly in media/owned) or external
// (absolute), present, and of a kind with a role. The first violation is
// the result: MEDIA_SAVED_ASSET_DOCUMENT, _OFFLINE, _OWNERSHIP, _PATH,
// _EXTERNAL_UNCOVERED, _MISSING, _OUTSIDE_OWNED, _KIND, _ROLE_UNCOVERED.
// `package_root` is canonical.
Result<SavedPackageAssets> check_saved_package_assets(std::string_view package_root, const json::Value& document);
// Also MEDIA_SAVED_REELS_WORKING, _MOMENTS, _MOMENT_ASSETS.
Result<SavedPackageAssets> check_saved_reels_assets(std::string_view package_root, const json::Value& document);

// The reels document's assets as one table (see above).
json::Value combined_reels_assets(const json::Value& document);

}  // namespace vexlo::media
