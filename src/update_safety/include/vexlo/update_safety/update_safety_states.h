#pragma once
// What update safety keeps across commands: the safety itself, the windows'
// inventory, the preparation commands, the install path and its ready
// operation, and the editors' gates.

#include "vexlo/commands/state_member.h"

namespace vexlo::update_safety {

class UpdateSafety;
class RuntimeWindowInventory;
class PreparationCommands;
class UpdateInstallPath;
class InstallReadyOperation;
class StandaloneGate;
class JobUpdateGate;

struct UpdateSafetyStates {
  VEXLO_PROGRAM_STATE(UpdateSafetyStates, UpdateSafety, update_safety)
  VEXLO_PROGRAM_STATE(UpdateSafetyStates, RuntimeWindowInventory, window_inventory)
  VEXLO_PROGRAM_STATE(UpdateSafetyStates, PreparationCommands, preparation_commands)
  VEXLO_PROGRAM_STATE(UpdateSafetyStates, UpdateInstallPath, update_install_path)
  VEXLO_PROGRAM_STATE(UpdateSafetyStates, InstallReadyOperation, install_ready)
  VEXLO_PROGRAM_STATE(UpdateSafetyStates, StandaloneGate, standalone_gate)
  VEXLO_PROGRAM_STATE(UpdateSafetyStates, JobUpdateGate, job_update_gate)
};

}  // namespace vexlo::update_safety
