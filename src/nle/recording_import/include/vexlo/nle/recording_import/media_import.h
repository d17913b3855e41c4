#pragma once
// Copies one recording file into the staging folder of its package. With the
// recorder's held files (receipt mode) the source must be the very file the
// recorder finished, unchanged before and after the copy, and the copy stays
// held until the package is published; without them (legacy mode) it is a
// plain copy and flush.

#include <filesystem>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/nle/recording_import/held_files.h"

namespace vexlo::nle::recording_import {

// Returns the copy's path inside the final package:
// <package>/media/owned/<stem>.<ext>. `receipts` null selects legacy mode.
Result<std::string> import_recording_media_file(const std::filesystem::path& source,
                                                const std::filesystem::path& staging_root,
                                                const std::filesystem::path& package, std::string_view stem,
                                                const std::vector<HeldRecordingFile>* receipts,
                                                std::vector<HeldRecordingFile>& held_copies);

// Legacy extension: the lower-cased extension when it is 1 to 12 ASCII
// letters or digits, else "bin".
std::string legacy_media_extension(const std::filesystem::path& source);

}  // namespace vexlo::nle::recording_import
