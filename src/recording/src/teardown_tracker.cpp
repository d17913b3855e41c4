/*
 * Records whether the encoder, the capture source and the audio were let go, each behind its own
 * lock with its own state: 1 in use, 2 released, 3 unconfirmed, which nothing here leaves again.
 * The encoder counts its users, while the other two accept one start and one release. All share
 * failed_, which is atomic because no single lock covers it.
 */
#include "vexlo/recording/teardown_tracker.h"

#include <limits>

namespace vexlo::recording {

Status EncoderTeardownTracker::acquire_encoder_teardown_use() {
  std::lock_guard guard(encoder_lock_);
  if (encoder_state_ == 3 || users_ == std::numeric_limits<std::uint64_t>::max()) {
    failed_.store(true);
    encoder_state_ = 3;
    return make_error(kEncoderTeardownUnconfirmed, kEncoderTeardownUnconfirmed);
  }
  ++users_;
  encoder_state_ = 1;
  return ok_status();
}

void EncoderTeardownTracker::release_encoder_teardown_use(bool clean) {
  std::lock_guard guard(encoder_lock_);
  // An unclean release, or one without a user, ends in 3 and leaves the count as it is.
  if (clean && users_ > 0) {
    --users_;
    // A failure flagged by capture or audio turns even a clean release into 3. Otherwise 2 comes
    // with the last user, and a later acquire goes back to 1.
    if (encoder_state_ != 3) encoder_state_ = failed_.load() ? 3 : users_ > 0 ? 1 : 2;
    return;
  }
  failed_.store(true);
  encoder_state_ = 3;
}

std::uint8_t EncoderTeardownTracker::encoder_teardown_state() const {
  std::lock_guard guard(encoder_lock_);
  return encoder_state_;
}

namespace {
void start_part(std::mutex& lock, std::uint8_t& state, std::atomic<bool>& failed) {
  std::lock_guard guard(lock);
  // Only the first start is accepted; another one, even after a clean release, ends in 3.
  if (state == 0) {
    state = 1;
    return;
  }
  failed.store(true);
  state = 3;
}
void release_part(std::mutex& lock, std::uint8_t& state, std::atomic<bool>& failed, bool clean) {
  std::lock_guard guard(lock);
  if (state == 1 && clean) {
    state = 2;
    return;
  }
  failed.store(true);
  state = 3;
}
}  // namespace

void EncoderTeardownTracker::mark_capture_source_started() { start_part(capture_lock_, capture_state_, failed_); }
void EncoderTeardownTracker::mark_capture_source_released(bool stopped_cleanly) {
  release_part(capture_lock_, capture_state_, failed_, stopped_cleanly);
}
std::uint8_t EncoderTeardownTracker::capture_state() const {
  std::lock_guard guard(capture_lock_);
  return capture_state_;
}

void EncoderTeardownTracker::mark_audio_started() { start_part(audio_lock_, audio_state_, failed_); }
void EncoderTeardownTracker::mark_audio_released(bool stopped_cleanly) {
  // A failure flagged while capturing (a packet the server would not let go)
  // makes the release unconfirmed too.
  release_part(audio_lock_, audio_state_, failed_, stopped_cleanly && !failed_.load());
}
std::uint8_t EncoderTeardownTracker::audio_state() const {
  std::lock_guard guard(audio_lock_);
  return audio_state_;
}

}  // namespace vexlo::recording
