#pragma once
// Rows of the command table for the update preparation protocol. Each row
// takes the calling window and the managed `PreparationCommands` state,
// decodes its JSON arguments in order and calls the body.

#include "vexlo/commands/table.h"

namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::update_safety {

void register_update_safety_commands(commands::CommandTable& table, UpdateSafetyStates& safety_states);

}  // namespace vexlo::update_safety

#include <memory>
#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

// Manages the coordinator (as `UpdateSafety`), the runtime window inventory
// and the preparation protocol's state, whose events reach the windows
// through the app.
std::shared_ptr<UpdateSafety> install_update_safety(commands::App& app, UpdateSafetyStates& states);

// A window of the program exists: it joins the runtime window inventory
// (see RuntimeWindowInventory::observe); "UPDATE_PREPARATION_NOT_CONFIGURED"
// before update safety is installed.
Status observe_window(UpdateSafetyStates& states, std::string_view label);
// The window was destroyed; it leaves the inventory.
void window_destroyed(UpdateSafetyStates& states, std::string_view label);

}  // namespace vexlo::update_safety
