#pragma once
// What a running recording shares with the commands that steer it from
// other threads: the stop, pause and microphone-mute flags, the teardown
// tracker and the session control with the confirmed pause and the resume
// countdown and the queue of recording-area changes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vexlo/core/monotonic.h"
#include "vexlo/core/result.h"
#include "vexlo/recording/recording_canvas.h"
#include "vexlo/recording/teardown_tracker.h"

namespace vexlo::recording {

inline constexpr const char* kRecordingControlError = "RECORDING_CONTROL";

inline constexpr const char* kRecordingStopping = "recording is stopping";
inline constexpr const char* kRecordingWorkerStopped = "recording worker stopped";

// A change of the recorded area asked for during a pause, answered by the
// worker (or by the session's close) exactly once.
class RecordingAreaUpdateRequest {
 public:
  RecordingAreaUpdateRequest(RecordingRegion region, MonotonicTime deadline) : region_(region), deadline_(deadline) {}
  const RecordingRegion& region() const { return region_; }
  MonotonicTime deadline() const { return deadline_; }
  bool pending() const;
  // Stores the first reply and wakes the requester; later ones are dropped.
  void answer(Result<RecordingRegion> reply);
  // The reply, or none when `until` passes first.
  std::optional<Result<RecordingRegion>> wait_reply(MonotonicTime until) const;

 private:
  RecordingRegion region_;
  MonotonicTime deadline_;
  mutable std::mutex lock_;
  mutable std::condition_variable wake_;
  std::optional<Result<RecordingRegion>> reply_;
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
  std::deque<std::shared_ptr<RecordingAreaUpdateRequest>> area_requests;
  std::uint64_t area_revision = 0;
  std::uint64_t area_change_ms = 0;  // media time of the last applied change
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
// Closes the session once; every queued area request is answered with `reason`.
void close_recording_session(const RecordingHandles& handles, const std::string& reason = kRecordingStopping);

}  // namespace vexlo::recording
