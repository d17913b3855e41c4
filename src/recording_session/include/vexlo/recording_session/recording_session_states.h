#pragma once
// What recording keeps across commands: the video recording, its windows
// and cameras, the camera's attachment to a project and the launcher's
// hand-off.

#include "vexlo/commands/state_member.h"

namespace vexlo::recording_session {

struct VideoRecordingState;
class CameraWindows;
class RecordingWindows;
class RecordingCameras;
struct WebcamAttachments;
struct LauncherHandoffState;

struct RecordingSessionStates {
  VEXLO_PROGRAM_STATE(RecordingSessionStates, VideoRecordingState, video_recording)
  VEXLO_PROGRAM_STATE(RecordingSessionStates, CameraWindows, camera_windows)
  VEXLO_PROGRAM_STATE(RecordingSessionStates, RecordingWindows, recording_windows)
  VEXLO_PROGRAM_STATE(RecordingSessionStates, RecordingCameras, recording_cameras)
  VEXLO_PROGRAM_STATE(RecordingSessionStates, WebcamAttachments, webcam_attachments)
  VEXLO_PROGRAM_STATE(RecordingSessionStates, LauncherHandoffState, launcher_handoff)
};

}  // namespace vexlo::recording_session
