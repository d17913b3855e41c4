#pragma once
// `nle_create_project`, `nle_open_project`, `nle_relink_asset`,
// `nle_evaluate_frame` and `nle_reveal_export`.

#include <filesystem>
#include <functional>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle {

class NleState;

// Shows the finished export's folder through `open_folder` (not waited for).
Status reveal_export(const NleState& state, const std::string& job_id,
                     const std::function<Status(const std::filesystem::path&)>& open_folder);

// Also registers `nle_choose_media_paths`, `nle_consolidate_asset` and
// `nle_consolidate_project`.
void register_nle_packages_commands(commands::CommandTable& table);
void register_nle_media_dialog_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
