#pragma once
// The recording engine's rows of the command table.

#include "vexlo/commands/table.h"

namespace vexlo::recording {

void register_recording_commands(commands::CommandTable& table);

}  // namespace vexlo::recording
