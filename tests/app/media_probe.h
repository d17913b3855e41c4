#pragma once
// The probe record of a media file, as the editor page gets it from
// `nle_probe_asset` once the file is given to its window. A window probes
// only what it was given, and the tests' own media is given to none: they
// ask the probe itself (a library of its own, away from the X headers whose
// macros the program's JSON header would meet).
#include <filesystem>
#include <string>

namespace vexlo::test {

std::string media_probe_text(const std::filesystem::path& file);

}  // namespace vexlo::test
