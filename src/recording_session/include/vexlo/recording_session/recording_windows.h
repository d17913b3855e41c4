#pragma once
// The recording's chrome (frame, controls, countdown and camera preview) as
// the recorder reaches it: one service that the recording windows provide
// in the application's state. The recorder never touches those windows
// itself; without the service a recording runs with no chrome.
//
// Every step is carried out on the main loop within its time limit; a
// stalled loop fails the step and never hangs the caller.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/recording_session/chrome_layout.h"
#include "vexlo/recording_session/supervisor.h"

namespace vexlo::capture {
struct CaptureStates;
}
namespace vexlo::recording_session {
struct RecordingSessionStates;
}
namespace vexlo::settings {
struct SettingsStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::recording_session {

class RecordingWindows {
 public:
  virtual ~RecordingWindows() = default;
  // The frame around the region and the controls beside it, topmost.
  virtual Status show_frame_and_controls(const RecordingRegion& region) = 0;
  // Hides the frame, controls, countdown and camera preview and gives the
  // quick overlay (and the main window, when the capture hid it) back.
  virtual void hide_all() = 0;
  // Hides the start or resume countdown.
  virtual Status hide_countdown() = 0;
  // Posts a step of the running recording; returns at once. The step
  // releases `admission` with its result.
  virtual Status post(WindowJob job, std::uint8_t seconds, CountdownCallbackAdmission admission) = 0;
  // Restores the windows after the recording and waits for the main loop.
  virtual Status cleanup_after_recording() = 0;
  // The page of the frame, the controls or the camera preview is loaded.
  virtual void mark_ready(std::string_view label) { (void)label; }
  // A recording may follow: the chrome's pages, which wait since setup,
  // start loading. Returns at once.
  virtual void prepare_pages() {}
  // A move of the control bar with the pointer, until the button comes up.
  virtual Status start_controls_drag() { return {}; }
  // Hides the control bar, which also holds the presentation launcher.
  virtual void hide_controls() {}
  // The monitors in the capture's order (physical pixels); none without a display.
  virtual std::vector<ChromeMonitor> monitors() { return {}; }
  // The same list, or why it could not be read (the window thread gone or
  // too slow to answer), for a caller that must tell that apart from none.
  virtual Result<std::vector<ChromeMonitor>> listed_monitors() { return monitors(); }
  // The frame on `region`, grabbable on its ring when `editable` (a
  // preview of an area change).
  virtual Status shape_frame(const RecordingRegion& region, bool editable) {
    (void)region;
    (void)editable;
    return {};
  }
  // The frame in line with the recorder's area and phase.
  virtual Status update_frame() { return {}; }
  // The presentation launcher in the control bar: refused while its page
  // has not reported ready; else the bar takes the launcher's size over the
  // settings window, its page gets `request` ("presentation-recording-
  // launcher") and it comes up topmost with the keyboard. Main loop.
  virtual Status open_launcher(const json::Value& request) {
    (void)request;
    return make_error("RECORDING_WINDOWS", "Native recording controls missing");
  }
  // The launcher's menu window, built hidden when it is missing. Main loop.
  virtual Status ensure_launcher_menu() { return make_error("RECORDING_WINDOWS", "the launcher menu cannot be built"); }
  // The launcher's resize hand-off window, built hidden, transparent and
  // click-through when it is missing. Main loop.
  virtual Status ensure_launcher_handoff() {
    return make_error("RECORDING_WINDOWS", "the launcher hand-off surface cannot be built");
  }
};

std::shared_ptr<RecordingWindows> recording_windows(commands::App& app, RecordingSessionStates& recording_states);

// The windows' own commands: readiness reports, the control bar's drag and
// the launcher's cancel.
void register_recording_window_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states);

// Opens the presentation launcher (the quick-access panel's presentation
// action and `begin_presentation_recording`): refused with the recorder's
// text while the previous recording is finishing; the launcher's first
// choices come from the video settings.
Status open_presentation_recording_launcher(commands::App& app, settings::SettingsStates& settings_states, RecordingSessionStates& recording_states);

// The launcher's own commands: its start from the settings window, its
// menu window (shown, hidden, direction) and its growth for a menu.
void register_launcher_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states);
// The launcher's resize hand-off surface: shown with a copy of the strip,
// swapped with the launcher while it changes size, hidden at the end.
// Registered by register_launcher_commands.
void register_launcher_handoff_commands(commands::CommandTable& table, RecordingSessionStates& recording_states);

// The countdown's clean-up through the windows, admitted by the supervisor
// gate first: its refusal texts, or "Recording countdown cleanup dispatch
// unconfirmed: " and the window step's failure.
Status dispatch_recording_countdown_cleanup(commands::App& app, RecordingSessionStates& recording_states, VideoRecordingState& state);

}  // namespace vexlo::recording_session
