#pragma once
// The recording engine's rows of the command table.

#include "vexlo/commands/table.h"

namespace vexlo::settings {
struct SettingsStates;
}

namespace vexlo::recording {

void register_recording_commands(commands::CommandTable& table, settings::SettingsStates& settings_states);

}  // namespace vexlo::recording
