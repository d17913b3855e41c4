#pragma once
// The waits for guardians this program released: each on a thread of one
// process-wide group that reaps the guardian once it has ended and then
// cleans its folder. The guardian itself is the process that outlives the
// program; at the program's end its waits are stopped and joined, and a
// guardian still running keeps its folder.

#include <memory>
#include <optional>

#include "vexlo/updater/guardian_folder.h"

namespace vexlo::updater {

// Hands the guardian `pid` and its folder (marked in use) to a join thread.
// False when none can be started (after end_guardian_joins too): the folder
// then stays on disk, still marked in use.
bool start_guardian_join(int pid, std::shared_ptr<std::optional<GuardianFolder>> folder);

// Stops every wait still running and joins the threads; later releases
// start none. Called once at the program's end.
void end_guardian_joins();

}  // namespace vexlo::updater
