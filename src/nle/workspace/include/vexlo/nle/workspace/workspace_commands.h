#pragma once
// `nle_open_workspace`, `nle_close_workspace`, `nle_choose_project_path` and
// `get_latest_nle_project_path`.

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle {

void register_nle_workspace_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
