#pragma once
// The program's side of a recording's start and of its supervisor: the
// capture overlays, the recording's windows, the camera, the pages, the
// notices and the usage statistics.

#include <memory>

#include "vexlo/commands/app.h"
#include "vexlo/recording_session/session_start.h"
#include "vexlo/settings/settings_service.h"

namespace vexlo::capture {
struct CaptureStates;
}
namespace vexlo::recording_session {
struct RecordingSessionStates;
}

namespace vexlo::recording_session {

std::shared_ptr<SessionStartHooks> program_session_start_hooks(commands::App& app,
                                                               capture::CaptureStates& capture_states, RecordingSessionStates& recording_states);

std::shared_ptr<SupervisorHooks> program_supervisor_hooks(commands::App& app, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states,
                                                          VideoRecordingState& state,
                                                          std::shared_ptr<settings::SettingsState> settings);

}  // namespace vexlo::recording_session
