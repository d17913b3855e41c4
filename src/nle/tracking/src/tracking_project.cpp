/*
 * Finds the saved project behind a window and decides where in it a series of a given asset and
 * kind lies.
 */
#include "vexlo/nle/tracking/tracking_project.h"

#include <array>

#include "vexlo/jobs/asset_cache.h"

namespace vexlo::nle::tracking {

using vexlo::jobs::validate_asset_cache_id;

Result<std::filesystem::path> require_saved_tracking_project(
    const media::PackageMediaApprovals& approvals, std::string_view label) {
  auto root = media::package_approval_for(approvals, label);
  if (!root) return tracking_error(std::string(kTrackingProjectUnsaved));
  return std::filesystem::path(*root);
}

// The match is exact, case included. Listing, loading and storing all go by this table, so a kind
// removed here hides its existing files.
bool is_tracking_kind(std::string_view kind) {
  static constexpr std::array<std::string_view, 5> kKinds = {"face", "pose", "hands", "person", "objects"};
  for (std::string_view k : kKinds)
    if (k == kind) return true;
  return false;
}

// For "a1" and "face" the file name is "a1.face.vxtrk". The extension must stay equal to
// kExtension in series_store.cpp, or stored series drop out of the list.
Result<std::filesystem::path> parse_tracking_kind(const std::filesystem::path& root,
                                                               std::string_view asset_id, std::string_view kind) {
  if (Status valid = validate_asset_cache_id(asset_id); !valid.ok()) return tracking_error(valid.error().message);
  if (!is_tracking_kind(kind)) return tracking_error(std::string(kTrackingKindInvalid));
  return root / kTrackingFolder / (std::string(asset_id) + "." + std::string(kind) + ".vxtrk");
}

}  // namespace vexlo::nle::tracking
