#pragma once
// Rows of the command table for the update preparation protocol. Each row
// takes the calling window and the managed `PreparationCommands` state,
// decodes its JSON arguments in order and calls the body.

#include "vexlo/commands/table.h"

namespace vexlo::update_safety {

void register_update_safety_commands(commands::CommandTable& table);

}  // namespace vexlo::update_safety

#include <memory>

#include "vexlo/commands/app.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

// Manages the coordinator (as `UpdateSafety`) and the preparation protocol's
// state, whose events reach the windows through the app. The runtime window
// inventory joins when the update machinery lands; until then it lists none.
std::shared_ptr<UpdateSafety> install_update_safety(commands::App& app);

}  // namespace vexlo::update_safety
