#pragma once
// What motion keeps across commands: the render engines' stand-ins.

#include "vexlo/commands/state_member.h"

namespace vexlo::nle::motion {

struct MotionRenderEngines;

struct MotionStates {
  VEXLO_PROGRAM_STATE(MotionStates, MotionRenderEngines, motion_render_engines)
};

}  // namespace vexlo::nle::motion
