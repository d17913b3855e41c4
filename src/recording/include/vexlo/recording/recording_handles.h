#pragma once
// What a running recording shares with the commands that steer it from
// other threads: the stop, pause and microphone-mute flags, the teardown
// tracker and the session control with the confirmed pause and the resume
// countdown.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vexlo/core/monotonic.h"
#include "vexlo/core/result.h"
#include "vexlo/recording/teardown_tracker.h"

namespace vexlo::recording {

inline constexpr const char* kRecordingControlError = "RECORDING_CONTROL";

struct RecordingCanvas {
  std::uint32_t output_width = 0, output_height = 0;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;  // where the recorded region lands
};

// Every field is guarded by `lock`, held only for a few assignments.
struct RecordingSessionControl {
  std::mutex lock;
  std::optional<RecordingCanvas> canvas;
  std::chrono::nanoseconds paused_total{0};
  std::optional<MonotonicTime> recording_start;
  std::optional<MonotonicTime> pause_start;   // set while a pause is confirmed
  std::optional<MonotonicTime> resume_deadline;  // set while a resume counts down
  std::uint64_t resume_generation = 0;
  bool closed = false;
};

struct RecordingHandles {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> pause = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> microphone_muted = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<EncoderTeardownTracker> tracker = std::make_shared<EncoderTeardownTracker>();
  std::shared_ptr<RecordingSessionControl> control = std::make_shared<RecordingSessionControl>();
};

// The pause command's side: drops a pending resume, steps the generation and
// raises the pause flag.
void request_recording_pause(const RecordingHandles& handles);
// Starts the three-second resume countdown; returns its generation.
Result<std::uint64_t> request_recording_resume(const RecordingHandles& handles);

struct ResumeCountdown {
  std::uint64_t generation = 0;
  std::uint8_t remaining = 0;  // whole seconds rounded up, at most 3; 0 ends the pause
};
// The worker's poll during a pause; at the deadline it clears the pause flag.
std::optional<ResumeCountdown> poll_resume_countdown(const RecordingHandles& handles, MonotonicTime now);
bool is_resume_countdown_current(const RecordingHandles& handles, std::uint64_t generation);
void close_recording_session(const RecordingHandles& handles);

}  // namespace vexlo::recording
