#pragma once
// Whether the program can keep its files in a folder the user chose: a
// folder it cannot write would take the choice and fail every later capture.

#include <filesystem>

#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"

namespace vexlo::settings {

inline constexpr const char* kFolderNotWritable = "FOLDER_NOT_WRITABLE";

// Creates and removes a probe file of its own in `folder`; refuses with the
// localised reason and the folder when that is not possible.
Status check_folder_writable(const std::filesystem::path& folder, Language language);

}  // namespace vexlo::settings
