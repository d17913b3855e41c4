#pragma once
// The teleprompter's commands: the voice-model store's four commands and the
// teleprompter window's routes.

#include "vexlo/commands/table.h"

namespace vexlo::teleprompter {

void register_teleprompter_commands(commands::CommandTable& table);

}  // namespace vexlo::teleprompter
