#pragma once
// The channel from a capture worker to its supervisor: any number of
// senders, one receiver. It reports closed once every sender is gone and
// the queued events are taken.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "vexlo/recording/recording_worker.h"

namespace vexlo::recording_session {

class WorkerEventChannel {
 public:
  WorkerEventChannel() : shared_(std::make_shared<Shared>()) {}
  // A sender for `RecordingWorkerInputs::send`; copies share one sender.
  std::function<void(recording::RecordingWorkerEvent)> sender();
  // Blocks for the next event; none once every sender is gone.
  std::optional<recording::RecordingWorkerEvent> receive();

 private:
  struct Shared {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<recording::RecordingWorkerEvent> queue;
    int senders = 0;
  };
  struct SenderToken;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vexlo::recording_session
