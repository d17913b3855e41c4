/*
 * Carries out the recording actions behind the selection overlay, the shortcuts and the launcher.
 * begin_video_selection opens an operation in the shared runtime; complete_video_selection turns
 * the chosen area into a region and passes it to start_recording_for_region, while
 * cancel_video_selection returns a runtime that is still selecting to idle. A region that is
 * already known can go to start_recording_for_region directly. Runtime changes made here happen
 * under runtime_lock, and the published copy is used after the lock is released. The recording
 * state can be missing, so the entries that look it up test it first.
 */
#include "vexlo/recording_session/recording_actions.h"

#include "vexlo/capture/capture_session.h"
#include "vexlo/capture/capture_state.h"
#include "vexlo/core/localized.h"
#include "vexlo/platform/audio_endpoints.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/recording_session/camera_spool.h"
#include "vexlo/recording_session/camera_windows.h"
#include "vexlo/recording_session/capture_geometry.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/recording_session/session_start.h"
#include "vexlo/recording_session/stopped_recording.h"
#include "program_session_hooks.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/capture_admission.h"
#include "vexlo/core/error_text.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/recording_session/recording_session_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::recording_session {

namespace {

// Returns a shared pointer, so the caller keeps the state alive for as long as it works with it.
// It may be null.
std::shared_ptr<VideoRecordingState> state_of(commands::App&, RecordingSessionStates& recording_states) { return recording_states.video_recording; }

void show_notice(commands::App&, capture::CaptureStates& capture_states, const std::string& text) {
  if (auto desktop = capture_states.capture_desktop)
    desktop->show_notification(text, false);
}

// A failure is both shown to the user and returned. That lets the shortcut's thread drop the
// status without hiding the problem, while begin_quick_recording still passes it to its caller.
Status open_video_overlay(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, bool presentation) {
  Status s = capture::begin_capture_overlays(app, settings_states, safety_states, capture_states, capture::CaptureMode::VideoSelection, presentation);
  if (!s.ok()) show_notice(app, capture_states, text_of_error(s.error()));
  return s;
}

// Stops the running recording for a shortcut; false without one.
bool stop_running(VideoRecordingState& state) {
  // The stop flag is set before the session is closed, so a worker that notices the closing
  // already finds the stop requested.
  auto handles = state.active_handles();
  if (!handles) return false;
  handles->stop->store(true);
  recording::close_recording_session(*handles);
  return true;
}

// The texts are filled in by position: Russian, Ukrainian, English. Swapping two of them would
// compile and show the wrong language.
constexpr LocalizedText kDisplayGone{"Выбранный экран уже недоступен", "Вибраний екран уже недоступний",
                                     "The selected display is no longer available"};
constexpr LocalizedText kAreaRefused{"Область записи слишком мала или выходит за границы экрана",
                                     "Область запису надто мала або виходить за межі екрана",
                                     "The recording area is too small or outside the display"};

Error selection_refused(std::string_view text) { return make_error("RECORDING_SELECTION", std::string(text)); }

std::optional<CaptureMonitor> selected_monitor(commands::App&, capture::CaptureStates& capture_states, std::uint64_t screen) {
  auto capture_state = capture_states.capture;
  if (!capture_state) return std::nullopt;
  // The frames are read only inside the callback, and plain numbers are copied out, so no
  // reference to a frame or its image outlives the call.
  return capture_state->with_frames(
      [&](const std::optional<std::vector<capture::CapturedFrame>>& frames) -> std::optional<CaptureMonitor> {
        if (!frames || screen >= frames->size()) return std::nullopt;
        const capture::CapturedFrame& frame = (*frames)[screen];
        // The monitor's size is taken from its captured image, so a frame without one cannot be
        // measured and counts as a display that is gone.
        if (!frame.image) return std::nullopt;
        return CaptureMonitor{static_cast<std::uint32_t>(screen), frame.x, frame.y, frame.image->width,
                              frame.image->height, frame.scale};
      });
}

}  // namespace

// Refusals decided here are worded in the interface language, and the geometry check's own error
// is replaced by one general text. A missing recording state is reported like a missing display.
Result<VideoRuntime> complete_video_selection(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, const VideoSelection& selection) {
  auto state = state_of(app, recording_states);
  auto settings_state = settings_states.settings;
  const settings::Settings settings = settings_state ? settings_state->snapshot() : settings::default_settings();
  const Language language = resolve_interface_language(settings.interfaceLanguage);
  if (!state) return selection_refused(kDisplayGone.in(language));
  // Looked up before the start, because the start's hooks hide the overlays and hand the capture's
  // monitors back. After that there may be no frames left to measure.
  auto monitor = selected_monitor(app, capture_states, selection.screenNumber);
  if (!monitor) return selection_refused(kDisplayGone.in(language));
  auto region = validate_capture_geometry(*monitor, {selection.x, selection.y, selection.width, selection.height});
  if (!region.ok()) return selection_refused(kAreaRefused.in(language));
  return start_recording_for_region(app, settings_states, safety_states, capture_states, recording_states, *region);
}

Result<VideoRuntime> start_recording_for_region(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, const RecordingRegion& region) {
  auto state = state_of(app, recording_states);
  if (!state) return make_error("RECORDING_START", "video recording is not active");
  auto settings_state = settings_states.settings;
  // The start works from this snapshot, so a change of the video settings during the start does
  // not reach it. The supervisor gets the shared settings object itself, for the language and the
  // usage count.
  const settings::Settings settings = settings_state ? settings_state->snapshot() : settings::default_settings();
  SessionStartInputs inputs;
  inputs.settings = settings.video;
  inputs.hooks = program_session_start_hooks(app, capture_states, recording_states);
  inputs.safety = safety_states.update_safety;
  // Passed as a function, so the audio service is connected when the start calls it and not while
  // the inputs are gathered.
  inputs.audio_services = [] { return platform::connect_audio_endpoints(); };
  inputs.supervisor = program_supervisor_hooks(app, capture_states, recording_states, *state, settings_state);
  // The start runs under the native capture lease, given back after it.
  if (!inputs.safety) return selection_refused("CAPTURE_UPDATE_ADMISSION: update safety is not configured");
  // The lease is taken from inputs.safety here, while inputs still owns its members; the start
  // below receives them by move.
  auto capture_lease = update_safety::begin_native_capture_lease(*inputs.safety);
  if (!capture_lease) return selection_refused(text_of_error(capture_lease.error()));
  // The result is held back, not returned at once, so the lease is released after a failed start
  // as well as after a successful one.
  auto started = start_native_recording_session(state, region, std::move(inputs));
  if (auto released = update_safety::release_capture_cleanup_lease(std::move(*capture_lease)); !released)
    return selection_refused(text_of_error(released.error()));
  return started;
}

// Neither the admission nor its undo is announced to the pages; the
// diagnostics keep the runtime they left behind.
namespace {
void record_runtime(const VideoRuntime& copy) {
  runtime::record_diagnostic_event("recording", "runtime", video_runtime_value(copy));
}
}  // namespace

Language interface_language(settings::SettingsStates& settings_states) {
  auto settings = settings_states.settings;
  return settings ? settings->language() : resolve_interface_language("");
}

// Refuses in a fixed order: first an unconfirmed clean-up, with its own message, then a recording
// that is still active. Only after both checks is the runtime touched.
Status begin_video_selection(commands::App& app, settings::SettingsStates& settings_states,
                             RecordingSessionStates& recording_states, bool presentation) {
  auto state = state_of(app, recording_states);
  // A gate shut until a restart says so, not that a recording runs.
  if (state)
    if (auto refused = unconfirmed_cleanup_refusal(*state->supervisor, interface_language(settings_states)))
      return *refused;
  // Either sign is enough to refuse: the supervisor's active flag, or handles of a session that
  // still exist. The null test stands first because the other two read through the pointer.
  if (!state || state->supervisor->active.load() || state->active_handles())
    return make_error("RECORDING_REFUSED", "a video recording worker is already active");
  // Filled under the lock and used outside it, so writing the diagnostics and preparing the pages
  // do not hold up other users of the runtime. If the operation is refused, the function returns
  // before anything is published.
  VideoRuntime copy;
  {
    std::lock_guard lock(state->runtime_lock);
    VX_TRY(begin_quick_recording_operation(state->runtime,
                                           presentation ? RecordingMode::Presentation : RecordingMode::Quick));
    copy = publish_video_runtime(state->runtime);
  }
  record_runtime(copy);
  // The chrome is needed once the area is chosen; its pages load meanwhile.
  if (auto windows = recording_windows(app, recording_states)) windows->prepare_pages();
  return {};
}

// Undoes a selection that ended without a recording. The caller gets no result, because having
// nothing to cancel is a normal case.
void cancel_video_selection(commands::App& app, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states) {
  auto state = state_of(app, recording_states);
  if (!state) return;
  VideoRuntime copy;
  bool presentation = false;
  {
    std::lock_guard lock(state->runtime_lock);
    auto& rt = state->runtime;
    // Only a runtime that is still selecting is reset. A cancel that arrives after the recording
    // has moved on leaves it alone, where an unconditional reset would wipe the state of a running
    // session.
    if (rt.phase != RecordingPhase::Selecting) return;
    // Has to be read before mode is reset below, or the camera preview of a presentation would
    // never be released.
    presentation = rt.mode == RecordingMode::Presentation;
    rt.region.reset();
    rt.mode.reset();
    rt.microphoneAvailable = false;
    rt.microphoneMuted = false;
    rt.phase = RecordingPhase::Idle;
    copy = publish_video_runtime(rt);
  }
  record_runtime(copy);
  if (!presentation) return;
  // The launcher's camera preview was kept for the recording that was not chosen.
  if (auto desktop = capture_states.capture_desktop) (void)desktop->hide_window("recording-camera-preview");
  // Sent even when there is no desktop to hide the window, and whether or not hiding worked, so
  // the pages are still told to let go of the preview.
  app.emit("presentation-camera-preview-release", json::Value());
}

// Gives a mode only while an area is being selected. Without a state, in another phase, or with no
// mode set, the answer is nullopt.
std::optional<std::string> video_selection_mode(commands::App& app, RecordingSessionStates& recording_states) {
  auto state = state_of(app, recording_states);
  if (!state) return std::nullopt;
  std::lock_guard lock(state->runtime_lock);
  if (state->runtime.phase != RecordingPhase::Selecting || !state->runtime.mode) return std::nullopt;
  return *state->runtime.mode == RecordingMode::Quick ? "quick" : "presentation";
}

// The callbacks hold references, not copies, so the app and the states passed in must outlive the
// returned hooks. Someone who keeps only the sink depends on just the app and the capture states.
SessionControlHooks app_control_hooks(commands::App& app, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, VideoRecordingState& state) {
  SessionControlHooks hooks;
  hooks.sink.changed = [&app](const VideoRuntime& copy) { app.emit(kVideoRuntimeChanged, video_runtime_value(copy)); };
  hooks.sink.notify = [&app, &capture_states](const std::string& text) { show_notice(app, capture_states, text); };
  hooks.countdown_cleanup = [&app, &recording_states, &state] {
    return dispatch_recording_countdown_cleanup(app, recording_states, state);
  };
  return hooks;
}

Status begin_quick_recording(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states) { return open_video_overlay(app, settings_states, safety_states, capture_states, false); }

void run_recording_shortcut(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, RecordingShortcut shortcut) {
  auto state = state_of(app, recording_states);
  if (!state) return;
  switch (shortcut) {
    case RecordingShortcut::Pause: {
      // One key serves both directions. In the Recording phase the argument is true and pauses; in
      // Paused it is false and resumes. In other phases, such as Selecting, the key does nothing.
      const RecordingPhase phase = state->snapshot().phase;
      if (phase == RecordingPhase::Recording || phase == RecordingPhase::Paused)
        (void)set_video_recording_paused(*state, phase == RecordingPhase::Recording, app_control_hooks(app, capture_states, recording_states, *state));
      return;
    }
    case RecordingShortcut::Stop:
      (void)stop_running(*state);
      return;
    case RecordingShortcut::QuickRecord:
    case RecordingShortcut::PresentationRecord: {
      // Both record keys stop whatever is running, regardless of its mode. Pressing the quick key
      // during a presentation ends that presentation and opens no overlay; a second press is
      // needed to begin a new selection.
      if (stop_running(*state)) return;
      // Captured by value below, because this local is gone once the handler returns. The app and
      // the states are captured by reference and must outlive the thread.
      const bool presentation = shortcut == RecordingShortcut::PresentationRecord;
      // The overlay waits for the main thread; the key's handler must not.
      if (Status s = state->threads.start([&app, &settings_states, &safety_states, &capture_states, presentation] {
            (void)open_video_overlay(app, settings_states, safety_states, capture_states, presentation);
          });
          !s.ok())
        show_notice(app, capture_states, s.error().message);
      return;
    }
  }
}

}  // namespace vexlo::recording_session
