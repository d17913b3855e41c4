#pragma once
// Folders of this program's own in the shared temporary folder.

#include <filesystem>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::media {

// Removes the folders named `prefix`<pid>-… under `base` that a program now
// gone left behind (a killed program cannot remove its own); only folders
// of this user are touched.
void remove_orphaned_process_folders(const std::filesystem::path& base, std::string_view prefix);

// A new folder of this program's in the temporary folder, named `prefix`
// <pid>-<random> and open to this user alone, so nobody else can have put a
// file or a link where its files go (orphaned ones removed first); its maker
// removes it.
Result<std::filesystem::path> make_process_folder(std::string_view prefix);

}  // namespace vexlo::media
