#pragma once
// The page commands of the download machinery (status, check, cancel) and
// the start-up step that builds the updater's runtime.

#include <memory>

#include "vexlo/commands/app.h"
#include "vexlo/commands/table.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/updater/update_runtime.h"
#include "vexlo/updater/updater_states.h"

namespace vexlo::updater {

void register_updater_commands(commands::CommandTable& table, UpdaterStates& states);

// The build's own identity inputs: a build without release keys carries no
// identity (the runtime is then NotConfigured); the state root is the local
// data folder.
IdentityInputs built_in_identity_inputs(const update_safety::UpdateSafety& safety);

// Builds the runtime from the build's identity and asks once for the
// automatic check; the program keeps it as its `official_update_runtime`.
std::shared_ptr<OfficialUpdateRuntime> built_in_update_runtime(const update_safety::UpdateSafety& safety);

}  // namespace vexlo::updater
