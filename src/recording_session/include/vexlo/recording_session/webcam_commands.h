#pragma once
// The webcam commands: the camera preview window, the control bar's webcam
// stream and its finalisation, the main window's recovery of spool files
// and the windows' answers to an update's close of the camera.

#include "vexlo/commands/table.h"
#include "vexlo/recording_session/camera_stream.h"

namespace vexlo::recording_session {
struct RecordingSessionStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::recording_session {

// The editor's side of a finalisation, when the program has it (a managed
// state): the sealed spool file becomes a webcam track of the project.
struct WebcamAttachments {
  CameraCommit commit;
};

void register_webcam_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states, RecordingSessionStates& recording_states);
// The camera itself (the pages cannot record it here): devices and modes,
// open and release, the newest picture, recording into the webcam stream.
void register_recording_camera_commands(commands::CommandTable& table, RecordingSessionStates& recording_states);

}  // namespace vexlo::recording_session
