// Whether an interruption left recordings behind: a screen recording still
// named ".partial.mp4" in the video folder, or a camera stream never
// committed from the webcam spool. The settings window lists them; at start
// it opens by itself so the user learns of them.
#include "shell_internal.h"
#include "vexlo/recording/recovery.h"
#include "vexlo/recording_session/camera_spool.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {

namespace {

bool videos_waiting(commands::App&, ProgramStates& program_states) {
  auto state = program_states.settings;
  const auto directory =
      settings::resolve_video_directory(state ? state->snapshot().video : settings::default_video_settings());
  if (!directory.ok()) return false;
  const auto sessions = recording::list_recoverable_video_sessions(*directory);
  return sessions.ok() && !sessions->empty();
}

bool camera_streams_waiting() {
  const auto folder = recording_session::camera_spool_folder();
  if (!folder.ok()) return false;
  const auto entries = recording_session::list_camera_spool(*folder);
  return entries.ok() && !entries->empty();
}

}  // namespace

bool interrupted_recordings_waiting(commands::App& app, ProgramStates& program_states) { return videos_waiting(app, program_states) || camera_streams_waiting(); }

}  // namespace vexlo::app
