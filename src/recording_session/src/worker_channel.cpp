/*
 * Carries worker events from sender callbacks to a receiver through one mutex-guarded queue, and
 * ends the stream once no callback is left.
 */
#include "vexlo/recording_session/worker_channel.h"

namespace vexlo::recording_session {

struct WorkerEventChannel::SenderToken {
  explicit SenderToken(std::shared_ptr<Shared> s) : shared(std::move(s)) {
    std::lock_guard l(shared->lock);
    ++shared->senders;
  }
  ~SenderToken() {
    std::lock_guard l(shared->lock);
    --shared->senders;
    shared->ready.notify_all();
  }
  SenderToken(const SenderToken&) = delete;
  SenderToken& operator=(const SenderToken&) = delete;
  std::shared_ptr<Shared> shared;
};

std::function<void(recording::RecordingWorkerEvent)> WorkerEventChannel::sender() {
  // Copies of the returned function share this token, so the sender count falls only when the last
  // copy is destroyed.
  auto token = std::make_shared<SenderToken>(shared_);
  return [token](recording::RecordingWorkerEvent event) {
    std::lock_guard l(token->shared->lock);
    token->shared->queue.push_back(std::move(event));
    token->shared->ready.notify_all();
  };
}

std::optional<recording::RecordingWorkerEvent> WorkerEventChannel::receive() {
  std::unique_lock l(shared_->lock);
  shared_->ready.wait(l, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
  // The wait ended with nothing queued, so no sender remains; events sent before that are still
  // delivered first.
  if (shared_->queue.empty()) return std::nullopt;
  auto event = std::move(shared_->queue.front());
  shared_->queue.pop_front();
  return event;
}

}  // namespace vexlo::recording_session
