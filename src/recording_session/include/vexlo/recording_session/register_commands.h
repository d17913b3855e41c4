#pragma once
// The recording session's rows of the command table.

#include "vexlo/commands/table.h"

namespace vexlo::recording_session {

void register_recording_session_commands(commands::CommandTable& table);

}  // namespace vexlo::recording_session
