#pragma once
// The recorder as the rest of the program reaches it: the capture overlay's
// video selection (admit, undo, its mode), the hooks that the session
// commands announce their changes through, and what the recording
// shortcuts and tray entries do.

#include <optional>
#include <string>

#include "vexlo/commands/app.h"
#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"
#include "vexlo/recording_session/session_controls.h"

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

// The interface language of the settings in force (the system's without
// settings).
Language interface_language(settings::SettingsStates& settings_states);

// Admits a quick or presentation operation for the overlay in video mode.
Status begin_video_selection(commands::App& app, settings::SettingsStates& settings_states,
                             RecordingSessionStates& recording_states, bool presentation);
// The overlay was cancelled or its capture session ended while selecting.
void cancel_video_selection(commands::App& app, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states);
// "quick" or "presentation" while an area is being selected.
std::optional<std::string> video_selection_mode(commands::App& app, RecordingSessionStates& recording_states);

// `video-runtime-changed` to every page; the countdown clean-up's admission.
SessionControlHooks app_control_hooks(commands::App& app, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, VideoRecordingState& state);

// Opens the capture overlay in video mode; a refusal is shown as a desktop
// notice and returned.
Status begin_quick_recording(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states);

// The overlay page's chosen area (fractions of the monitor with that
// screen number) starts the recording; the reply is the runtime's copy.
struct VideoSelection {
  double x = 0, y = 0, width = 0, height = 0;
  std::uint64_t screenNumber = 0;
};
Result<VideoRuntime> complete_video_selection(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, const VideoSelection& selection);
// Starts a recording of `region` with the program's services (the selecting
// phase already admitted).
Result<VideoRuntime> start_recording_for_region(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, const RecordingRegion& region);

// The presentation launcher's start: its choices checked (the source first,
// so a bad or vanished source changes no setting), saved, then an area
// opens the overlay and a screen or window starts at once.
struct LauncherChoice {
  std::string source;
  bool microphone = false;
  std::uint8_t countdownSeconds = 3;
  std::string microphoneDeviceId, cameraDeviceId;
};
Status start_presentation_from_launcher(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, const LauncherChoice& choice);

enum class RecordingShortcut : std::uint8_t { Pause, Stop, QuickRecord, PresentationRecord };
// Pause toggles a recording or paused session; stop and either record key
// stop a running recording; a record key without one opens the overlay.
void run_recording_shortcut(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, RecordingShortcut shortcut);

}  // namespace vexlo::recording_session
