/*
 * Registers the commands that control a video recording and report on it, and adds the window,
 * launcher and webcam commands to the same table. Handlers that act on a running recording first
 * look up the shared recording state and are rejected if there is none. They then call the session
 * function with control hooks built for that state. Results that carry data go back as JSON text,
 * except the free space, which is returned as a plain number.
 */
#include "vexlo/capture/selection.h"
#include "vexlo/commands/table.h"
#include "vexlo/recording/recovery.h"
#include "vexlo/recording_session/disk_space.h"
#include "vexlo/recording_session/recording_actions.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/recording_session/register_commands.h"
#include "vexlo/recording_session/session_controls.h"
#include "vexlo/recording_session/webcam_commands.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/recording_session/recording_session_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::recording_session {

using commands::Mode;
using commands::Reply;

namespace {

// Turns a missing recording into a rejection, so the callers below can use the state without a
// null test. The copied pointer keeps the state alive for the length of their call.
Result<std::shared_ptr<VideoRecordingState>> recording_state(commands::App&, RecordingSessionStates& recording_states) {
  auto state = recording_states.video_recording;
  if (!state) return commands::rejection("video recording is not active");
  return state;
}

// The hooks are built from the same state object that is being stopped, and the local pointer
// holds that object until the call returns.
Status stop(commands::App& app, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states) {
  VX_ASSIGN_OR_RETURN(auto state, recording_state(app, recording_states));
  return stop_video_recording(*state, app_control_hooks(app, capture_states, recording_states, *state));
}

// One command serves both directions: true pauses and false resumes.
Status pause(commands::App& app, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, bool paused) {
  VX_ASSIGN_OR_RETURN(auto state, recording_state(app, recording_states));
  return set_video_recording_paused(*state, paused, app_control_hooks(app, capture_states, recording_states, *state));
}

Status mute(commands::App& app, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, bool muted) {
  VX_ASSIGN_OR_RETURN(auto state, recording_state(app, recording_states));
  return set_video_microphone_muted(*state, muted, app_control_hooks(app, capture_states, recording_states, *state));
}

// The overlay sends the same selection record as for a text-recognition
// area; the table decodes it, so a malformed one is refused before this runs.
Result<Reply> complete_selection(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, const capture::Selection& selection) {
  // The fields are filled by position, so their order must match the declaration of
  // VideoSelection. A swap of two numbers of the same type would compile without a word.
  const VideoSelection chosen{selection.x, selection.y, selection.width, selection.height, selection.screenNumber};
  VX_ASSIGN_OR_RETURN(const VideoRuntime started, complete_video_selection(app, settings_states, safety_states, capture_states, recording_states, chosen));
  return Reply::json_text(video_runtime_json(started));
}

// The JSON is built from a snapshot and not from the live runtime, which other threads may be
// changing.
Reply runtime(VideoRecordingState& state) { return Reply::json_text(video_runtime_json(state.snapshot())); }

// Works only from its five arguments, so it can be asked for before a recording exists.
Reply estimate(std::uint32_t video, std::uint16_t audio, bool system_audio, bool microphone, bool variable) {
  return Reply::json_text(
      recording_size_estimate_json(estimate_video_recording_size(video, audio, system_audio, microphone, variable)));
}

// Measures the space where recordings would be saved. Without a settings service the default video
// settings choose the directory, and a directory that can't be resolved is returned as the error
// before the disk is queried.
Result<std::uint64_t> free_space(commands::App&, settings::SettingsStates& settings_states) {
  auto settings = settings_states.settings;
  VX_ASSIGN_OR_RETURN(const auto directory, settings::resolve_video_directory(
                                                settings ? settings->snapshot().video : settings::default_video_settings()));
  return query_free_disk_space(directory);
}

}  // namespace

void register_recording_session_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states) {
  auto rows = table.with(settings_states, safety_states, capture_states, recording_states);
  rows.add("begin_quick_recording", Mode::Main, &begin_quick_recording);
  // These calls take the same table, so the command names they add share one space with the rows
  // here and must differ from them.
  register_recording_window_commands(table, settings_states, safety_states, capture_states, recording_states);
  register_launcher_commands(table, settings_states, capture_states, recording_states);
  register_webcam_commands(table, safety_states, recording_states);
  rows.add("get_video_runtime", Mode::Main, &runtime);
  rows.add("complete_video_selection", Mode::Main, commands::args("selection"), &complete_selection);
  // The names follow the parameter order of estimate. The last three are all booleans, so a mix-up
  // there would not show as a type error.
  rows.add("estimate_video_recording_size", Mode::Main,
            commands::args("videoBitrateKbps", "audioBitrateKbps", "captureSystemAudio", "captureMicrophone",
                           "variableBitrate"),
            &estimate);
  // The only row added directly here as Blocking, since it queries the disk; the others run as
  // Main.
  rows.add("get_video_free_space", Mode::Blocking, &free_space);
  rows.add("stop_video_recording", Mode::Main, &stop);
  rows.add("set_video_recording_paused", Mode::Main, commands::args("paused"), &pause);
  rows.add("set_video_microphone_muted", Mode::Main, commands::args("muted"), &mute);
}

}  // namespace vexlo::recording_session
