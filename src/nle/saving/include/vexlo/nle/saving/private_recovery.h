#pragma once
// Private recovery packages: a document the editor opens without a package
// (a new project never saved) gets one of its own under the application's
// data folder, "nle-recovery/<GUID>.vexlo", so its saves, checkpoints and
// journal protect it like any package's; the listing offers them again
// after the editor was closed or the program ended.

#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/saving/update_codes.h"

namespace vexlo::nle::saving {

inline constexpr std::string_view kPrivateRecoveryFolder = "nle-recovery";
inline constexpr std::size_t kPrivateRecoveryListLimit = 1000;

// A version 4 UUID in upper-case hexadecimal, 8-4-4-4-12.
Result<std::string> new_recovery_guid();

// The root, made with its parents, in canonical form.
Result<std::filesystem::path> prepare_private_recovery_root(const std::filesystem::path& application_data);

// The JSON array of {"documentId","name","projectPath","revision"} of the
// root's packages that hold a valid document: at most the first 1000
// entries the folder lists are examined; links leading out of the root and
// anything but package folders are left out. "NLE_RECOVERY_WRONG_CALLER"
// from windows other than "main" and "nle-editor".
Result<std::string> nle_list_private_recovery(std::string_view label,
                                                  const std::filesystem::path& application_data);

}  // namespace vexlo::nle::saving
