#pragma once
// Reels packages on disk: the package folder a parent folder and a project
// name make (under the portable naming rules, so a package moves between
// systems), creation all at once (built in a staging folder beside it and
// published by one rename that never replaces), recognising a package that
// already holds the very same project, and rewriting its reels.json.

#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/saving/update_codes.h"

namespace vexlo::nle::reels {


inline constexpr std::string_view kBadNameText =
    "Use a project name without leading/trailing spaces, a final dot or <>:\"/\\|?*";
inline constexpr std::string_view kReservedNameText = "Choose a valid Windows project folder name";
inline constexpr std::string_view kBadParentText = "Choose an existing absolute parent folder";
inline constexpr std::string_view kTakenNameText = "Choose a new project name";
inline constexpr std::string_view kNotReelsText = "This is not a Reels project";

// The path as text, malformed UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The name's folder ("<name>.vexlo"), or the naming rule it breaks.
Result<std::string> reels_folder_name(const json::Value& name);
Result<std::filesystem::path> derive_reels_package_path(const std::filesystem::path& parent,
                                                           const json::Value& project);
// The package folder's path as text.
Result<std::string> create_reels_package(const std::filesystem::path& parent, const json::Value& project);
bool reels_package_holds_project(const std::filesystem::path& folder, const json::Value& project,
                                 std::string_view working_bytes);

enum class ReelsWriteMode { Create, Update };
Status write_reels_package(const std::filesystem::path& folder, std::string_view working_bytes,
                               std::string_view project_bytes, ReelsWriteMode mode);

}  // namespace vexlo::nle::reels
