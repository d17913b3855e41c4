#pragma once
// Folders that lie beside the program: its own folder and its resources/
// folder (or, in a development build without one, the source tree's).

#include <filesystem>
#include <optional>

namespace vexlo::nle::resources {

// The folder holding the running program, when it can be told.
std::optional<std::filesystem::path> program_folder();
// <program folder>/resources when it is a folder, else the development copy
// when that is; none otherwise.
std::optional<std::filesystem::path> app_resource_dir();

}  // namespace vexlo::nle::resources
