#pragma once
// The supervisor of one recording: it consumes the capture worker's events
// for the whole recording, keeps the runtime in step, has the recording's
// windows follow on the main thread, tells the pages, and at the end runs
// the tail that decides whether the next recording may start.

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "vexlo/core/localized.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/recording_session/worker_channel.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::recording_session {

enum class WindowJob : std::uint8_t { CountdownTick, CaptureStarted, ResumeCountdown, PauseChange };

// What the supervisor needs from the program: the pages and the user told,
// the recording's windows, the usage statistics.
class SupervisorHooks {
 public:
  virtual ~SupervisorHooks() = default;
  // The runtime's copy after every change; the pages follow it.
  virtual void runtime_changed(const VideoRuntime& copy) = 0;
  // A desktop notice in the interface language.
  virtual void notify(const std::string& text) = 0;
  virtual Language language() = 0;
  // Posts a window step to the main thread; returns at once. The step
  // releases its admission with its result once it ran; a step that was
  // never posted drops it, which counts as failed.
  virtual Status post_window_job(WindowJob job, std::uint8_t seconds, CountdownCallbackAdmission admission) = 0;
  // Adds a saved recording's duration to the usage statistics.
  virtual void record_usage(std::uint64_t duration_ms) = 0;
  // Restores the windows after the recording and waits for the main
  // thread's acknowledgement (with a time limit).
  virtual Status ui_cleanup() = 0;
};

// Without a program (the supervisor alone): nobody is told, the texts are
// English, no window exists, so a window step counts as failed and there is
// nothing to restore.
class UnbuiltSupervisorHooks : public SupervisorHooks {
 public:
  void runtime_changed(const VideoRuntime&) override {}
  void notify(const std::string&) override {}
  Language language() override { return Language::English; }
  Status post_window_job(WindowJob, std::uint8_t, CountdownCallbackAdmission admission) override {
    admission.release(false);
    return ok_status();
  }
  void record_usage(std::uint64_t) override {}
  Status ui_cleanup() override { return ok_status(); }
};

struct SupervisorContext {
  std::shared_ptr<VideoRecordingState> state;
  WorkerEventChannel channel;
  recording::RecordingHandles handles;
  std::thread worker;
  // Completed by the tail with the teardown of the capture, audio and
  // encoder; left outstanding (the gate shuts) when the end is unconfirmed.
  std::optional<RecordingAdmission> admission;
  std::uint64_t camera_generation = 0;
  // The recording's update lease: retagged when the worker finalises,
  // completed by the tail when everything was confirmed, else released.
  std::optional<update_safety::UpdateLease> lease;
  std::shared_ptr<SupervisorHooks> hooks = std::make_shared<UnbuiltSupervisorHooks>();
};

// The desktop notice of a saved recording, in the interface language.
// "The chosen sound device is not available. Recording from: {name}".
std::string audio_fallback_text(Language language, const std::string& device_name);
std::string recording_saved_text(Language language, bool separate_audio, std::uint64_t frames,
                                 std::uint64_t duration_ms);

// A part's state in the recording's teardown tracker as the gate's receipt
// reads it: never started, joined, or (in use or failed) unconfirmed.
TeardownOutcome teardown_outcome(std::uint8_t part_state);

// Runs until the worker's channel closes and the tail is done.
void supervise_recording_session(SupervisorContext context);

}  // namespace vexlo::recording_session
