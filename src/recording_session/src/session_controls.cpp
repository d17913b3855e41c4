/*
 * Carries out the stop, pause, resume and microphone commands for a running video recording. Each
 * command first fetches the active handles and refuses when there are none, then checks the phase
 * and edits the shared runtime under runtime_lock, and signals the worker through the handles.
 * Stop and pause also take region_change_lock, before runtime_lock, and that order must stay the
 * same in both. The hooks run only after these locks are released, on a copy of the runtime.
 */
#include "vexlo/recording_session/session_controls.h"

#include <optional>

namespace vexlo::recording_session {

namespace {
constexpr const char* kControlRefused = "RECORDING_CONTROL_REFUSED";
Error refused(std::string text) { return make_error(kControlRefused, std::move(text)); }

Result<recording::RecordingHandles> active_handles(VideoRecordingState& state) {
  auto handles = state.active_handles();
  if (!handles) return refused("video recording is not active");
  return *handles;
}

void announce(const SessionControlHooks& hooks, const VideoRuntime& copy) {
  hooks.sink.changed(copy);
}

// The countdown clean-up runs after the phase or the flags already changed;
// the pages still hear of that change before the clean-up's failure is the
// reply, so they never keep showing a phase the recorder has left.
Status finish_with_cleanup(const SessionControlHooks& hooks, const std::optional<VideoRuntime>& copy) {
  Status cleanup = hooks.countdown_cleanup();
  if (copy) announce(hooks, *copy);
  return cleanup;
}
}  // namespace

Status stop_video_recording(VideoRecordingState& state, const SessionControlHooks& hooks) {
  VX_ASSIGN_OR_RETURN(const auto handles, active_handles(state));
  std::optional<VideoRuntime> copy;
  {
    std::lock_guard region(state.region_change_lock);
    std::lock_guard runtime(state.runtime_lock);
    auto& rt = state.runtime;
    // A stop during Countdown leaves the phase alone and the copy empty, so nothing is announced,
    // yet the worker is still told to stop below. Any other phase is refused before the stop flag
    // is touched.
    if (rt.phase == RecordingPhase::Recording || rt.phase == RecordingPhase::Paused) {
      rt.phase = RecordingPhase::Finalizing;
      rt.resumePending = false;
      rt.countdownRemaining.reset();
      copy = publish_video_runtime(rt);
    } else if (rt.phase != RecordingPhase::Countdown) {
      return refused("recording cannot finalize from the current state");
    }
    // Still under both locks, so a pause or resume command cannot slip in between the phase change
    // and the closing of the session.
    handles.stop->store(true);
    recording::close_recording_session(handles);
  }
  return finish_with_cleanup(hooks, copy);
}

Status set_video_recording_paused(VideoRecordingState& state, bool paused, const SessionControlHooks& hooks) {
  VX_ASSIGN_OR_RETURN(const auto handles, active_handles(state));
  std::unique_lock region(state.region_change_lock);
  // Only a resume waits for the area change; a pause goes through while one is pending.
  if (!paused && state.area_change_pending) return refused("Finish changing the recording area before resuming");
  std::unique_lock runtime(state.runtime_lock);
  auto& rt = state.runtime;
  if (rt.phase != RecordingPhase::Recording && rt.phase != RecordingPhase::Paused)
    return refused("Recording cannot change pause state now");
  // The phase is not set here: the supervisor moves it to Paused when the worker reports the
  // change. A pause sent while already Paused cancels a running resume countdown.
  if (paused) {
    recording::request_recording_pause(handles);
    rt.resumePending = false;
    if (rt.phase == RecordingPhase::Paused) rt.countdownRemaining.reset();
    const VideoRuntime copy = publish_video_runtime(rt);
    runtime.unlock();
    region.unlock();
    return finish_with_cleanup(hooks, copy);
  }
  if (rt.resumePending) return refused("Recording resume countdown is already active");
  VX_TRY(recording::request_recording_resume(handles));
  if (rt.phase != RecordingPhase::Paused) return refused("recording resume countdown is not active");
  // The phase stays Paused while the countdown runs. The supervisor replaces the 3 with the
  // worker's own ticks, and clears both fields once the worker reports that it has resumed.
  rt.resumePending = true;
  rt.countdownRemaining = 3;
  const VideoRuntime copy = publish_video_runtime(rt);
  runtime.unlock();
  region.unlock();
  announce(hooks, copy);
  return {};
}

Status set_video_microphone_muted(VideoRecordingState& state, bool muted, const SessionControlHooks& hooks) {
  VX_ASSIGN_OR_RETURN(const auto handles, active_handles(state));
  {
    std::lock_guard runtime(state.runtime_lock);
    auto& rt = state.runtime;
    if (!rt.microphoneAvailable) return refused("microphone capture is not enabled");
    if (rt.phase != RecordingPhase::Countdown && rt.phase != RecordingPhase::Recording &&
        rt.phase != RecordingPhase::Paused)
      return refused("microphone state cannot change now");
    rt.microphoneMuted = muted;
  }
  // The handles carry the flag to the worker, while the runtime field is what the announced
  // snapshot shows, so both must be set.
  handles.microphone_muted->store(muted);
  announce(hooks, state.snapshot());
  return {};
}

}  // namespace vexlo::recording_session
