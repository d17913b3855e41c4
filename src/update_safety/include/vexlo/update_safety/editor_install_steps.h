#pragma once
// The install preflight steps of the editor's standalone operations and
// background jobs: each freezes its gate, and the preflight checks the
// standalone freeze once every step holds and the job freeze just before
// installing; dropping the preflight lifts both.

#include <memory>

#include "vexlo/update_safety/editor_update_gates.h"
#include "vexlo/update_safety/install_preflight.h"

namespace vexlo::update_safety {

InstallStep standalone_inventory_step(std::shared_ptr<StandaloneGate> gate);
InstallStep jobs_inventory_step(std::shared_ptr<JobUpdateGate> gate);

}  // namespace vexlo::update_safety
