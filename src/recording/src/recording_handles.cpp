/*
 * Pauses, resumes and closes a recording through state that the caller and the capture worker
 * share under one lock. A pause takes effect at once, while a resume only sets a deadline, and the
 * pause flag falls when a later poll finds that deadline passed. A generation number ties each
 * countdown to its request, so a newer pause makes an older countdown stale. Area requests carry
 * their own lock and are answered once.
 */
#include "vexlo/recording/recording_handles.h"

#include <limits>

namespace vexlo::recording {

namespace {
constexpr std::uint64_t kExhausted = std::numeric_limits<std::uint64_t>::max();
}

void request_recording_pause(const RecordingHandles& handles) {
  std::lock_guard guard(handles.control->lock);
  handles.control->resume_deadline.reset();
  // Stops at the maximum instead of wrapping, so an old countdown's number cannot become current
  // again.
  if (handles.control->resume_generation != kExhausted) ++handles.control->resume_generation;
  handles.pause->store(true);
}

Result<std::uint64_t> request_recording_resume(const RecordingHandles& handles) {
  const MonotonicTime now = monotonic_now();
  auto& c = *handles.control;
  std::lock_guard guard(c.lock);
  // The worker sets pause_start once it has entered the pause, so a resume asked for before that
  // is refused.
  if (c.closed || handles.stop->load() || !c.pause_start || !handles.pause->load() || c.resume_deadline ||
      !c.area_requests.empty())
    return make_error(kRecordingControlError, "Recording cannot resume now");
  if (c.resume_generation == kExhausted)
    return make_error(kRecordingControlError, "Recording resume generation exhausted");
  ++c.resume_generation;
  c.resume_deadline = now + std::chrono::seconds(3);
  return c.resume_generation;
}

std::optional<ResumeCountdown> poll_resume_countdown(const RecordingHandles& handles, MonotonicTime now) {
  auto& c = *handles.control;
  std::lock_guard guard(c.lock);
  if (!c.resume_deadline) return std::nullopt;
  if (c.closed || handles.stop->load()) {
    c.resume_deadline.reset();
    return std::nullopt;
  }
  const auto left = *c.resume_deadline - now;
  if (left > std::chrono::nanoseconds::zero()) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    // Rounds up: 2.1 s left shows 3 and 1 ns shows 1, so 0 is kept for the end. The cap covers a
    // `now` read before the request's own.
    const auto seconds = static_cast<std::uint8_t>(std::min<std::int64_t>((ns + 999'999'999) / 1'000'000'000, 3));
    return ResumeCountdown{c.resume_generation, seconds};
  }
  // With the deadline gone, the zero is reported once and the next poll returns nothing.
  c.resume_deadline.reset();
  handles.pause->store(false);
  return ResumeCountdown{c.resume_generation, 0};
}

bool is_resume_countdown_current(const RecordingHandles& handles, std::uint64_t generation) {
  auto& c = *handles.control;
  std::lock_guard guard(c.lock);
  return generation == c.resume_generation && c.resume_deadline && !c.closed && !handles.stop->load() &&
         handles.pause->load();
}

void close_recording_session(const RecordingHandles& handles, const std::string& reason) {
  std::lock_guard guard(handles.control->lock);
  handles.control->closed = true;
  for (const auto& request : handles.control->area_requests)
    request->answer(make_error(kRecordingControlError, reason));
  handles.control->area_requests.clear();
}

bool RecordingAreaUpdateRequest::pending() const {
  std::lock_guard guard(lock_);
  return !reply_.has_value();
}

void RecordingAreaUpdateRequest::answer(Result<RecordingRegion> reply) {
  {
    std::lock_guard guard(lock_);
    // The first reply wins, so closing the session cannot overwrite an earlier answer.
    if (reply_) return;
    reply_.emplace(std::move(reply));
  }
  wake_.notify_all();
}

std::optional<Result<RecordingRegion>> RecordingAreaUpdateRequest::wait_reply(MonotonicTime until) const {
  std::unique_lock guard(lock_);
  // The predicate also catches a reply given before the wait began. On timeout the result is
  // empty.
  wake_.wait_until(guard, until, [&] { return reply_.has_value(); });
  return reply_;
}

}  // namespace vexlo::recording
