#pragma once
// nle_start_export and nle_choose_export_path.

#include <optional>
#include <string>
#include <string_view>

#include "vexlo/commands/table.h"
#include "vexlo/core/result.h"

namespace vexlo::nle {

void register_nle_export_run_commands(commands::CommandTable& table);

// The save chooser's suggestion: the name with `" * / : < > ? \ |` made "_",
// trimmed, trailing dots removed, then "." and the lower-case extension.
std::string suggested_export_file_name(std::string_view file_name, std::string_view extension);
// "mp4" or "gif" in lower case; "NLE export supports MP4 and GIF" else.
Result<std::string> export_dialog_extension(std::string_view extension);

}  // namespace vexlo::nle
