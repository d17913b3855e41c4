#pragma once
// The teleprompter's commands: the voice-model store's four commands and the
// teleprompter window's routes.

#include "vexlo/commands/table.h"

namespace vexlo::teleprompter {
struct TeleprompterStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::teleprompter {

void register_teleprompter_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states, TeleprompterStates& teleprompter_states);

// Shows the teleprompter window when it is hidden and hides it when it is
// shown, as its "Show or hide" shortcut does; true when it is now shown.
// Main thread only.
Result<bool> toggle_recording_teleprompter(commands::App& app, TeleprompterStates& teleprompter_states);

// Hands one of the teleprompter's own actions ("playPause", "rewindTenWords",
// "speedDecrease", "speedIncrease") to its window, as its global shortcut
// does; only a window on the screen takes it. True when it was handed on.
// Main thread only.
bool press_recording_teleprompter_action(commands::App& app, std::string_view action);

}  // namespace vexlo::teleprompter
