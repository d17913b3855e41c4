#include "vexlo/recording_session/recording_windows.h"

#include "vexlo/recording_session/capture_targets.h"
#include "vexlo/recording_session/recording_actions.h"
#include "vexlo/recording_session/region_change.h"
#include "vexlo/core/error_text.h"

namespace vexlo::recording_session {

std::shared_ptr<RecordingWindows> recording_windows(commands::App& app) {
  return app.states().recording_windows;
}

void register_recording_window_commands(commands::CommandTable& table) {
  using commands::Mode;
  using commands::Window;
  table.add("mark_recording_overlay_ready", Mode::Main, [](commands::App& app, const Window& window) -> Status {
    const std::string& label = window.label;
    if (label != "recording-frame" && label != "recording-controls" && label != "recording-camera-preview")
      return commands::rejection("only recording overlay windows may report readiness");
    if (auto windows = recording_windows(app)) windows->mark_ready(label);
    return {};
  });
  table.add("start_recording_overlay_drag", Mode::Main, [](commands::App& app, const Window& window) -> Status {
    if (window.label != "recording-controls") return commands::rejection("only recording controls may be dragged");
    auto windows = recording_windows(app);
    return windows ? windows->start_controls_drag() : Status{};
  });
  table.add("cancel_presentation_launcher", Mode::Main, [](commands::App& app) {
    if (auto windows = recording_windows(app)) windows->hide_controls();
  });
  table.add("start_presentation_from_launcher", Mode::Main,
            commands::args("source", "microphone", "countdownSeconds", "microphoneDeviceId", "cameraDeviceId"),
            [](commands::App& app, const std::string& source, bool microphone, std::uint8_t countdown,
               const std::string& microphone_id, const std::string& camera_id) {
              return start_presentation_from_launcher(app, {source, microphone, countdown, microphone_id, camera_id});
            });
  table.add("list_presentation_capture_targets", Mode::Main,
            [](commands::App& app) {
              return commands::Reply::json_text(
                  write_presentation_capture_targets_json(list_presentation_capture_targets(app)));
            });
  table.add("nudge_recording_region", Mode::Blocking, commands::args("edge", "dx", "dy"),
            [](commands::App& app, const Window& window, const std::string& edge, std::int32_t dx, std::int32_t dy) {
              return nudge_recording_region(app, window, edge, dx, dy);
            });
  table.add("start_recording_region_gesture", Mode::Blocking, commands::args("edge"),
            [](commands::App& app, const Window& window, const std::string& edge) {
              return start_recording_region_gesture(app, window, edge);
            });
}

Status dispatch_recording_countdown_cleanup(commands::App& app, VideoRecordingState& state) {
  VX_ASSIGN_OR_RETURN(CountdownCallbackAdmission admission, admit_countdown_callback(state.supervisor));
  auto windows = recording_windows(app);
  if (!windows) {
    admission.release(false);
    return {};
  }
  Status hidden = windows->hide_countdown();
  // A pause that cut a resume countdown short leaves the frame as it was
  // for that countdown: it takes the pause's shape again.
  if (hidden.ok() && state.snapshot().phase == RecordingPhase::Paused) hidden = windows->update_frame();
  admission.release(!hidden.ok());
  if (!hidden.ok()) {
    const Error& e = hidden.error();
    return make_error("RECORDING_WINDOWS", "Recording countdown cleanup dispatch unconfirmed: " + text_of_error(e));
  }
  return {};
}

}  // namespace vexlo::recording_session
