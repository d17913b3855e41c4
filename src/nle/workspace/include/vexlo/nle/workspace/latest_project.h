#pragma once
// The project the user most likely wants next: the package of the last
// recording while its project.json is still there, else the package in the
// recording folder whose project.json was written last.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::nle::workspace {

// `recorded` is the last recording's package, if any; `recording_folder`
// resolves the folder (its error is the result). A folder that cannot be
// read is no project (none); one that cannot be listed is the system's
// error. Only the folder itself is searched; equal times keep the listing
// order.
Result<std::optional<std::string>> latest_nle_project_path(
    const std::optional<std::string>& recorded,
    const std::function<Result<std::filesystem::path>()>& recording_folder);

}  // namespace vexlo::nle::workspace
