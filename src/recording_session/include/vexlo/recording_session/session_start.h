#pragma once
// The second half of a recording's start: the area the user picked is
// taken, the capture worker starts and its supervisor follows it.

#include <functional>
#include <memory>

#include "vexlo/core/result.h"
#include "vexlo/recording_session/camera_owner.h"
#include "vexlo/recording_session/supervisor.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/settings/settings_document.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::recording_session {

struct SessionStartHooks {
  settings::VideoSettings settings;
  // The registry the recording's update lease is taken from.
  std::shared_ptr<const update_safety::UpdateSafety> safety;
  // Hides the capture overlays and ends their capture session.
  std::function<void()> hide_capture_overlays = [] {};
  // The recording's windows (frame and controls) for the region.
  std::function<Status(const RecordingRegion&)> show_recording_windows = [](const RecordingRegion&) {
    return ok_status();
  };
  std::function<void()> hide_recording_windows = [] {};
  // A presentation's camera preview, left where the launcher put it, moves
  // to the recorded area before the frame appears; failures are the
  // program's to log, the start goes on.
  std::function<void(const RecordingRegion&)> place_camera_preview = [](const RecordingRegion&) {};
  // Opens this session's camera generation in the state's camera owner,
  // bound to the control bar's window; the program reads that window's
  // handle and the spool folder. Without a program (tests of the start
  // alone) the generation is bound to a placeholder window.
  std::function<Result<std::uint64_t>(WebcamCapture&)> begin_camera_recording = [](WebcamCapture& owner) {
    return ::vexlo::recording_session::begin_camera_recording(owner, 1, "/webcam-spool");
  };
  recording::AudioServiceFactory audio_services;
  SupervisorHooks supervisor;
};

// Refuses a new presentation while the last recording's supervisor or its
// camera recording has not finished; the error's message is the text.
Status ensure_previous_recording_finished(VideoRecordingState& state);

// Replies with the runtime's copy (phase countdown or recording), or the
// refusal or failure text.
Result<VideoRuntime> start_native_recording_session(const std::shared_ptr<VideoRecordingState>& state,
                                                    const RecordingRegion& region, SessionStartHooks hooks);

}  // namespace vexlo::recording_session
