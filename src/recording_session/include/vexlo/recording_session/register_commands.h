/*
 * Declares one registration call that takes the table and four state groups by reference, so
 * forward declarations suffice here and a caller needs the full state types only to create them.
 */
#pragma once
// The recording session's rows of the command table.

#include "vexlo/commands/table.h"

namespace vexlo::capture {
struct CaptureStates;
}
namespace vexlo::recording_session {
struct RecordingSessionStates;
}
namespace vexlo::settings {
struct SettingsStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::recording_session {

// None of the arguments can be null, so the table and all four state objects must exist before
// this call.
void register_recording_session_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states);

}  // namespace vexlo::recording_session
