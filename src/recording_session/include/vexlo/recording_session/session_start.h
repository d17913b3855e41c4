#pragma once
// The second half of a recording's start: the area the user picked is
// taken, the capture worker starts and its supervisor follows it.

#include <memory>

#include "vexlo/core/result.h"
#include "vexlo/recording_session/camera_owner.h"
#include "vexlo/recording_session/supervisor.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/settings/settings_document.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::recording_session {

// What the start needs from the program: the capture overlays, the
// recording's windows and the camera.
class SessionStartHooks {
 public:
  virtual ~SessionStartHooks() = default;
  // Hides the capture overlays and ends their capture session.
  virtual void hide_capture_overlays() = 0;
  // The recording's windows (frame and controls) for the region.
  virtual Status show_recording_windows(const RecordingRegion& region) = 0;
  virtual void hide_recording_windows() = 0;
  // A presentation's camera preview, left where the launcher put it, moves
  // to the recorded area before the frame appears; failures are the
  // program's to log, the start goes on.
  virtual void place_camera_preview(const RecordingRegion& region) = 0;
  // Opens this session's camera generation in the state's camera owner,
  // bound to the control bar's window; the program reads that window's
  // handle and the spool folder.
  virtual Result<std::uint64_t> begin_camera_recording(WebcamCapture& owner) = 0;
};

// Without a program (tests of the start alone): no overlay or window to
// show or hide, and the camera generation is bound to a placeholder window.
class UnbuiltSessionStartHooks : public SessionStartHooks {
 public:
  void hide_capture_overlays() override {}
  Status show_recording_windows(const RecordingRegion&) override { return ok_status(); }
  void hide_recording_windows() override {}
  void place_camera_preview(const RecordingRegion&) override {}
  Result<std::uint64_t> begin_camera_recording(WebcamCapture& owner) override {
    return ::vexlo::recording_session::begin_camera_recording(owner, 1, "/webcam-spool");
  }
};

struct SessionStartInputs {
  settings::VideoSettings settings;
  // The registry the recording's update lease is taken from.
  std::shared_ptr<const update_safety::UpdateSafety> safety;
  recording::AudioServiceFactory audio_services;
  std::shared_ptr<SessionStartHooks> hooks = std::make_shared<UnbuiltSessionStartHooks>();
  std::shared_ptr<SupervisorHooks> supervisor = std::make_shared<UnbuiltSupervisorHooks>();
};

// Refuses a new presentation while the last recording's supervisor or its
// camera recording has not finished, or its clean-up was not confirmed; the
// error's message is the text, in `language`.
Status ensure_previous_recording_finished(VideoRecordingState& state, Language language);

// Replies with the runtime's copy (phase countdown or recording), or the
// refusal or failure text.
Result<VideoRuntime> start_native_recording_session(const std::shared_ptr<VideoRecordingState>& state,
                                                    const RecordingRegion& region, SessionStartInputs inputs);

}  // namespace vexlo::recording_session
