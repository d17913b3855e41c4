#include "vexlo/recording_session/recording_windows.h"

namespace vexlo::recording_session {

std::shared_ptr<RecordingWindows> recording_windows(commands::App& app) {
  return app.states().get<RecordingWindows>();
}

Status dispatch_recording_countdown_cleanup(commands::App& app, VideoRecordingState& state) {
  VX_TRY(admit_countdown_dispatch(state.supervisor));
  auto windows = recording_windows(app);
  if (!windows) return {};
  if (Status hidden = windows->hide_countdown(); !hidden.ok()) {
    const Error& e = hidden.error();
    return make_error("RECORDING_WINDOWS",
                      "Recording countdown cleanup dispatch unconfirmed: " + (e.message.empty() ? e.code : e.message));
  }
  return {};
}

void use_recording_windows(commands::App& app, std::function<Status(const RecordingRegion&)>& show,
                           std::function<void()>& hide, SupervisorHooks& supervisor) {
  auto windows = recording_windows(app);
  if (!windows) return;
  show = [windows](const RecordingRegion& region) { return windows->show_frame_and_controls(region); };
  hide = [windows] { windows->hide_all(); };
  supervisor.post_window_job = [windows](WindowJob job, std::uint8_t seconds) { return windows->post(job, seconds); };
  supervisor.ui_cleanup = [windows] { return windows->cleanup_after_recording(); };
}

}  // namespace vexlo::recording_session
