#pragma once
// Creating, saving and reading reels projects for a window: the bodies of
// nle_reels_create, nle_reels_save and nle_reels_read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/reels/reels_services.h"

namespace vexlo::nle::reels {


inline constexpr std::string_view kCreationLeaseLabel = "Reels package creation";

// The new package's path as text.
Result<std::string> create_reels_project(const ReelsServices& s, std::string_view label,
                                             const std::string& parent_path, const json::Value& project);
// The saved package's path as text (canonical parent and the folder name).
Result<std::string> save_reels_project(const ReelsServices& s, std::string_view label,
                                           const std::optional<std::string>& project_path, const json::Value& project);
// The document with its "mediaResources", or none without reels.json.
Result<std::optional<json::Value>> read_reels_project_for_window(const ReelsServices& s, std::string_view label,
                                                                     const std::string& project_path);

}  // namespace vexlo::nle::reels
