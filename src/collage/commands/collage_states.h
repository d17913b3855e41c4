#pragma once
// What the collage keeps across commands: the screenshot group.

#include "vexlo/commands/state_member.h"

namespace vexlo::collage {

struct GroupService;

struct CollageStates {
  VEXLO_PROGRAM_STATE(CollageStates, GroupService, screenshot_group)
};

}  // namespace vexlo::collage
