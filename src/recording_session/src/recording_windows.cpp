/*
 * Registers the commands that the recording overlays and the presentation launcher call, and
 * cleans up after a countdown. Each handler finds the overlay windows through one shared lookup
 * that may come back empty, and the handlers for readiness, dragging and hiding then succeed
 * without doing anything. Commands tied to one overlay check the label of the calling window,
 * either here or in the function they forward to. The cleanup runs outside the command table,
 * under an admission taken from the recording's supervisor.
 */
#include "vexlo/recording_session/recording_windows.h"

#include "vexlo/recording_session/capture_targets.h"
#include "vexlo/recording_session/recording_actions.h"
#include "vexlo/recording_session/region_change.h"
#include "vexlo/core/error_text.h"
#include "vexlo/recording_session/recording_session_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "vexlo/capture/capture_states.h"

namespace vexlo::recording_session {

// Returns a shared pointer by value, so the windows stay alive for as long as the caller holds it.
// It can be null, and callers test it first.
std::shared_ptr<RecordingWindows> recording_windows(commands::App&, RecordingSessionStates& recording_states) {
  return recording_states.recording_windows;
}

void register_recording_window_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states) {
  auto rows = table.with(settings_states, safety_states, capture_states, recording_states);
  using commands::Mode;
  using commands::Window;
  rows.add("mark_recording_overlay_ready", Mode::Main, [](commands::App& app, RecordingSessionStates& recording_states, const Window& window) -> Status {
    const std::string& label = window.label;
    // The label comes from the calling window and not from an argument, so a window can report
    // readiness only for itself.
    if (label != "recording-frame" && label != "recording-controls" && label != "recording-camera-preview")
      return commands::rejection("only recording overlay windows may report readiness");
    if (auto windows = recording_windows(app, recording_states)) windows->mark_ready(label);
    return {};
  });
  rows.add("start_recording_overlay_drag", Mode::Main, [](commands::App& app, RecordingSessionStates& recording_states, const Window& window) -> Status {
    if (window.label != "recording-controls") return commands::rejection("only recording controls may be dragged");
    auto windows = recording_windows(app, recording_states);
    return windows ? windows->start_controls_drag() : Status{};
  });
  rows.add("cancel_presentation_launcher", Mode::Main, [](commands::App& app, RecordingSessionStates& recording_states) {
    if (auto windows = recording_windows(app, recording_states)) windows->hide_controls();
  });
  // The five names stand in the same order as the handler's last five parameters, so a change to
  // one list needs the same change in the other. The countdown is taken as an 8-bit number of
  // seconds.
  rows.add("start_presentation_from_launcher", Mode::Main,
            commands::args("source", "microphone", "countdownSeconds", "microphoneDeviceId", "cameraDeviceId"),
            [](commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, const std::string& source, bool microphone, std::uint8_t countdown,
               const std::string& microphone_id, const std::string& camera_id) {
              return start_presentation_from_launcher(app, settings_states, safety_states, capture_states, recording_states, {source, microphone, countdown, microphone_id, camera_id});
            });
  rows.add("list_presentation_capture_targets", Mode::Main,
            [](commands::App& app, settings::SettingsStates& settings_states) {
              return commands::Reply::json_text(
                  write_presentation_capture_targets_json(list_presentation_capture_targets(app, settings_states)));
            });
  // The nudge can wait up to three seconds for the capture worker's reply, so it is registered as
  // Blocking and not as Main. The label check for both region commands is in begin_change.
  rows.add("nudge_recording_region", Mode::Blocking, commands::args("edge", "dx", "dy"),
            [](commands::App& app, RecordingSessionStates& recording_states, const Window& window, const std::string& edge, std::int32_t dx, std::int32_t dy) {
              return nudge_recording_region(app, recording_states, window, edge, dx, dy);
            });
  // This handler returns only when the drag ends, which can take up to the two-minute gesture
  // limit, so it must not hold up the Main mode either.
  rows.add("start_recording_region_gesture", Mode::Blocking, commands::args("edge"),
            [](commands::App& app, RecordingSessionStates& recording_states, const Window& window, const std::string& edge) {
              return start_recording_region_gesture(app, recording_states, window, edge);
            });
}

Status dispatch_recording_countdown_cleanup(commands::App& app, RecordingSessionStates& recording_states, VideoRecordingState& state) {
  // If admission is refused, the error returns before any window is touched. After this point each
  // path releases the admission explicitly, including the one without windows.
  VX_ASSIGN_OR_RETURN(CountdownCallbackAdmission admission, admit_countdown_callback(state.supervisor));
  auto windows = recording_windows(app, recording_states);
  if (!windows) {
    admission.release(false);
    return {};
  }
  Status hidden = windows->hide_countdown();
  // A pause that cut a resume countdown short leaves the frame as it was
  // for that countdown: it takes the pause's shape again.
  if (hidden.ok() && state.snapshot().phase == RecordingPhase::Paused) hidden = windows->update_frame();
  // The flag is true when hiding or reshaping failed. The release comes before the error is built,
  // so a failed cleanup gives its admission back too.
  admission.release(!hidden.ok());
  if (!hidden.ok()) {
    const Error& e = hidden.error();
    return make_error("RECORDING_WINDOWS", "Recording countdown cleanup dispatch unconfirmed: " + text_of_error(e));
  }
  return {};
}

}  // namespace vexlo::recording_session
