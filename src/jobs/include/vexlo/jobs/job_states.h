#pragma once
// What the editor's jobs keep across commands: their registry and runners.

#include "vexlo/commands/state_member.h"

namespace vexlo::jobs {

class JobRegistry;

struct JobStates {
  VEXLO_PROGRAM_STATE(JobStates, JobRegistry, nle)
};

}  // namespace vexlo::jobs
