#pragma once
// The supervisor of one recording: it consumes the capture worker's events
// for the whole recording, keeps the runtime in step, has the recording's
// windows follow on the main thread, tells the pages, and at the end runs
// the tail that decides whether the next recording may start.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "vexlo/core/localized.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/recording_session/worker_channel.h"

namespace vexlo::recording_session {

enum class WindowJob : std::uint8_t { CountdownTick, CaptureStarted, ResumeCountdown, PauseChange };

struct SupervisorHooks {
  RuntimeSink sink;
  std::function<Language()> language;
  // Posts a window step to the main thread; returns at once.
  std::function<Status(WindowJob job, std::uint8_t seconds)> post_window_job;
  // Moves the recording's update lease to its finalizing stage.
  std::function<Status()> advance_lease_to_finalizing;
  // Restores the windows after the recording and waits for the main
  // thread's acknowledgement (with a time limit).
  std::function<Status()> ui_cleanup;
};

struct SupervisorContext {
  std::shared_ptr<VideoRecordingState> state;
  WorkerEventChannel channel;
  recording::RecordingHandles handles;
  std::thread worker;
  std::uint64_t supervisor_generation = 0;
  SupervisorHooks hooks;
};

// The desktop notice of a saved recording, in the interface language.
std::string recording_saved_text(Language language, bool separate_audio, std::uint64_t frames,
                                 std::uint64_t duration_ms);

// Stores a finished recording's files and moves the phase to ready. Caller
// holds the runtime lock; the error's message is the refusal code.
Status record_recording_package(VideoRuntimeState& state, const recording::RecordingOutcome& outcome,
                                std::shared_ptr<const RecordingOutputReceipt> package_receipt,
                                std::shared_ptr<const RecordingOutputReceipt> quick_output_receipt,
                                std::shared_ptr<const RecordingOutputReceipt> quick_audio_receipt);

// Runs until the worker's channel closes and the tail is done.
void supervise_recording_session(SupervisorContext context);

}  // namespace vexlo::recording_session
