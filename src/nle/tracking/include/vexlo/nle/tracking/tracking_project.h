#pragma once
// Where a window's tracking data lives: the package approved for it, and a
// series' file inside that package.

#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::tracking {

inline constexpr std::string_view kTrackingProjectUnsaved = "TRACKING_PROJECT_UNSAVED: save the project first";
inline constexpr std::string_view kTrackingKindInvalid = "Tracking kind is invalid";
inline constexpr std::string_view kTrackingFolder = "analysis/tracking";


// Every failure of the tracking code is a sentence the page shows.
inline Error tracking_error(std::string text) { return make_error("NLE_TRACKING", std::move(text)); }
// What the page shows of another part's error: its message, else its code.
inline std::string tracking_text(const Error& e) { return text_of_error(e); }

// The package root approved for the window, as the approval holds it.
Result<std::filesystem::path> require_saved_tracking_project(
    const media::PackageMediaApprovals& approvals, std::string_view label);

// "face", "pose", "hands", "person" or "objects", byte for byte.
bool is_tracking_kind(std::string_view kind);

// root/analysis/tracking/<assetId>.<kind>.vxtrk; the asset id is checked
// first ("Asset cache id is invalid"), then the kind.
Result<std::filesystem::path> parse_tracking_kind(const std::filesystem::path& root,
                                                               std::string_view asset_id, std::string_view kind);

}  // namespace vexlo::nle::tracking
