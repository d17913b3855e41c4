/*
 * Connects a recording's start and its supervisor to the program's overlays, windows, camera,
 * settings and pages. The two factories at the end build the hook objects and return them as their
 * interfaces. Both objects look up the recording windows once, when they are built, and share
 * ownership of them; the camera windows are instead looked up at each use. The objects keep
 * references to the app and the capture states, the start hooks also to the recording states, so
 * these must outlive them. Missing windows do not stop a recording.
 */
#include "program_session_hooks.h"

#include "vexlo/capture/capture_session.h"
#include "vexlo/recording_session/camera_spool.h"
#include "vexlo/recording_session/camera_windows.h"
#include "vexlo/recording_session/recording_actions.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/recording_session/recording_session_states.h"

namespace vexlo::recording_session {

namespace {

// Without the recording windows' service a recording runs with no chrome:
// the unbuilt steps are kept.
class ProgramSessionStart final : public UnbuiltSessionStartHooks {
 public:
  ProgramSessionStart(commands::App& app, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states)
      : app_(app),
        capture_states_(capture_states),
        recording_states_(recording_states),
        windows_(recording_windows(app, recording_states)) {}

  void hide_capture_overlays() override {
    capture::hide_capture_overlays(app_, capture_states_);
    // Gives back the capture's work reservation and lease and its monitors;
    // what the capture hid stays hidden until the recording ends.
    capture::hand_overlay_capture_to_recording(app_, capture_states_);
  }

  // A failure to show the windows goes back to the start, whereas having no windows counts as
  // success.
  Status show_recording_windows(const RecordingRegion& region) override {
    return windows_ ? windows_->show_frame_and_controls(region) : ok_status();
  }

  void hide_recording_windows() override {
    if (windows_) windows_->hide_all();
  }

  // A visible camera preview the user left in place follows the recorded
  // area to its monitor's corner.
  void place_camera_preview(const RecordingRegion& area) override {
    // Nothing is moved when there are no camera windows, when the preview is hidden, or when the
    // user has dragged it; a place chosen by hand wins over the automatic corner.
    auto windows = recording_states_.camera_windows;
    if (!windows || !windows->preview_visible() || windows->preview_moved_by_user()) return;
    // The hook returns nothing, so a failed placement is kept in the diagnostics and does not end
    // the start.
    if (Status placed = place_recording_camera_preview(*windows, area); !placed.ok())
      runtime::record_diagnostic_event("recording", "camera-preview-placement-failed",
                                       {{"message", placed.error().message}});
  }

  // The camera generation belongs to the session's controls window.
  Result<std::uint64_t> begin_camera_recording(WebcamCapture& owner) override {
    auto windows = recording_states_.camera_windows;
    if (!windows) return make_error("RECORDING_START", "Native recording controls missing");
    VX_ASSIGN_OR_RETURN(auto controls, windows->native_handle(kCameraControlsWindow));
    // The handle can be read successfully and still be empty, when there is no controls window.
    // That is refused with the same error as missing camera windows, before the spool folder is
    // asked for.
    if (!controls) return make_error("RECORDING_START", "Native recording controls missing");
    VX_ASSIGN_OR_RETURN(const std::filesystem::path spool, camera_spool_folder());
    // The full qualification is needed: inside the class, the member of the same name hides the
    // namespace's function, and an unqualified call would find only the one-argument member.
    return ::vexlo::recording_session::begin_camera_recording(owner, *controls, spool);
  }

 private:
  commands::App& app_;
  capture::CaptureStates& capture_states_;
  RecordingSessionStates& recording_states_;
  std::shared_ptr<RecordingWindows> windows_;
};

// Takes only the sink from app_control_hooks. The countdown clean-up in the same bundle refers to
// the recording state and is dropped with it, so this object keeps no reference to that state; the
// sink still refers to the app and the capture states.
class ProgramSupervisor final : public UnbuiltSupervisorHooks {
 public:
  ProgramSupervisor(commands::App& app, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states,
                    VideoRecordingState& state, std::shared_ptr<settings::SettingsState> settings)
      : sink_(app_control_hooks(app, capture_states, recording_states, state).sink),
        settings_(std::move(settings)),
        windows_(recording_windows(app, recording_states)) {}

  void runtime_changed(const VideoRuntime& copy) override { sink_.changed(copy); }
  void notify(const std::string& text) override { sink_.notify(text); }

  // Asked for at each call and not stored at the start, so the supervisor holds no copy of the
  // language that could go stale.
  Language language() override { return settings_ ? settings_->language() : resolve_interface_language(""); }

  Status post_window_job(WindowJob job, std::uint8_t seconds, CountdownCallbackAdmission admission) override {
    // Without windows the base class answers the job. The admission is moved on either path and
    // must not be used afterwards.
    if (!windows_) return UnbuiltSupervisorHooks::post_window_job(job, seconds, std::move(admission));
    return windows_->post(job, seconds, std::move(admission));
  }

  void record_usage(std::uint64_t duration_ms) override {
    // Without settings there is nowhere to count the recording, and the duration is dropped
    // silently.
    if (settings_) settings::record_usage(*settings_, settings::UsageCount::Recording, duration_ms);
  }

  // With no windows there is nothing to clean up, which is reported as success so that the
  // supervisor does not see a failed clean-up.
  Status ui_cleanup() override { return windows_ ? windows_->cleanup_after_recording() : ok_status(); }

 private:
  RuntimeSink sink_;
  std::shared_ptr<settings::SettingsState> settings_;
  std::shared_ptr<RecordingWindows> windows_;
};

}  // namespace

std::shared_ptr<SessionStartHooks> program_session_start_hooks(commands::App& app,
                                                               capture::CaptureStates& capture_states, RecordingSessionStates& recording_states) {
  return std::make_shared<ProgramSessionStart>(app, capture_states, recording_states);
}

// The settings pointer may be null, since the class tests it before each use. The state reference
// is needed only while the object is being built.
std::shared_ptr<SupervisorHooks> program_supervisor_hooks(commands::App& app, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states,
                                                          VideoRecordingState& state,
                                                          std::shared_ptr<settings::SettingsState> settings) {
  return std::make_shared<ProgramSupervisor>(app, capture_states, recording_states, state, std::move(settings));
}

}  // namespace vexlo::recording_session
