#pragma once
// The pages' commands of motion templates.

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle {

void register_nle_motion_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
