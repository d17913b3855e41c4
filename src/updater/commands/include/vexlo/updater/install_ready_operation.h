#pragma once
// The updater's side of `official_update_install_ready`: the download
// ready, the saved preparation this one (its decimal text compared byte for
// byte), an install ticket, then the program's install path (preflight and
// exit hand-off) with a launcher that starts the real guardian for that
// ticket. The runtime lock is held only while the download state is read.

#include <memory>

#include "vexlo/update_safety/install_ready.h"
#include "vexlo/updater/guardian_launcher.h"
#include "vexlo/updater/update_runtime.h"

namespace vexlo::updater {

// `safety_states` is the program's record of update safety, which outlives
// the operation: the install reads its safety and install path there.
std::shared_ptr<update_safety::InstallReadyOperation> make_install_ready_operation(
    update_safety::UpdateSafetyStates& safety_states, std::shared_ptr<OfficialUpdateRuntime> runtime,
    GuardianLaunchSettings settings = {});

}  // namespace vexlo::updater
