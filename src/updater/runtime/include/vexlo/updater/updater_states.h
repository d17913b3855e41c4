#pragma once
// What the updater keeps across commands: the official update's runtime.

#include "vexlo/commands/state_member.h"

namespace vexlo::updater {

class OfficialUpdateRuntime;

struct UpdaterStates {
  VEXLO_PROGRAM_STATE(UpdaterStates, OfficialUpdateRuntime, official_update_runtime)
};

}  // namespace vexlo::updater
