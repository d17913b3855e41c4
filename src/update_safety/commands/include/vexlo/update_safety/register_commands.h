#pragma once
// Rows of the command table for the update preparation protocol. Each row
// takes the calling window and the managed `PreparationCommands` state,
// decodes its JSON arguments in order and calls the body.

#include "vexlo/commands/table.h"

namespace vexlo::update_safety {

void register_update_safety_commands(commands::CommandTable& table);

}  // namespace vexlo::update_safety
