#pragma once
// Whether every encoder, the capture source and the audio capture of one
// recording were released cleanly. Shared by the writers, the sources and
// the audio capture; read by the worker's thread entry and the session's
// finalisation. Each part has its own lock, held only for a field update.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "vexlo/core/result.h"

namespace vexlo::recording {

inline constexpr const char* kEncoderTeardownUnconfirmed = "ENCODER_TEARDOWN_UNCONFIRMED";

// Part states: 0 none yet, 1 in use / started, 2 idle / released, 3 failed.
class EncoderTeardownTracker {
 public:
  // A writer coming to life.
  Status acquire_encoder_teardown_use();
  // A writer going away; `clean` when it was finalised without error.
  void release_encoder_teardown_use(bool clean);
  std::uint8_t encoder_teardown_state() const;

  void mark_capture_source_started();
  void mark_capture_source_released(bool stopped_cleanly);
  std::uint8_t capture_state() const;

  // The audio capture's start (a second start fails the part) and stop.
  void mark_audio_started();
  void mark_audio_released(bool stopped_cleanly);
  std::uint8_t audio_state() const;

  void set_failed() { failed_.store(true); }
  bool failed() const { return failed_.load(); }

 private:
  mutable std::mutex encoder_lock_;
  std::uint64_t users_ = 0;
  std::uint8_t encoder_state_ = 0;
  std::atomic<bool> failed_{false};
  mutable std::mutex capture_lock_;
  std::uint8_t capture_state_ = 0;
  mutable std::mutex audio_lock_;
  std::uint8_t audio_state_ = 0;
};

}  // namespace vexlo::recording
