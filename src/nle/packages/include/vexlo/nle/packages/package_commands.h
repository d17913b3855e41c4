#pragma once
// `nle_create_project`, `nle_open_project`, `nle_evaluate_frame` and
// `nle_reveal_export`.

#include <filesystem>
#include <functional>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle {

class NleState;

inline constexpr std::string_view kPackageLeaseLabel = "NLE package create / recovery open";

// Shows the finished export's folder through `open_folder` (not waited for).
Status reveal_export(const NleState& state, const std::string& job_id,
                     const std::function<Status(const std::filesystem::path&)>& open_folder);

void register_nle_packages_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
