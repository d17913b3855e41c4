#pragma once
// The Compatible route's filter graph handed to FFmpeg as a script file in
// the export's scratch folder.

#include <filesystem>
#include <optional>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::nle::export_run {

// The compatible route's filter graph as "vexlo-filter-<ns>.txt" in the
// export's scratch folder. On failure the export's subtitle file is removed
// and the error is "Write export render graph: <text>".
Result<std::filesystem::path> write_export_filter_script(const std::filesystem::path& scratch_folder,
                                                         std::string_view script,
                                                         const std::optional<std::filesystem::path>& subtitle_file);

}  // namespace vexlo::nle::export_run
