/*
 * Runs queued tasks one at a time, in the order given, on a thread that the first accepted task
 * starts. One mutex guards the queue and the started and closing flags, and it is released while a
 * task or callback runs, so a task may queue more work. Closing drops the tasks still waiting and
 * wakes the loop, which leaves after the task in hand.
 */
#include "vexlo/nle/motion/motion_worker.h"

#include "vexlo/platform/process_info.h"

namespace vexlo::nle::motion {

MotionWorker::MotionWorker(std::string name, Options options)
    : name_(std::move(name)), options_(std::move(options)), threads_(name_) {}

MotionWorker::~MotionWorker() { close(); }

Status MotionWorker::run(std::function<void()> task) {
  std::lock_guard lock(mu_);
  if (closing_) return make_error("MOTION_IO", "MOTION_IO: " + name_ + " is unavailable");
  if (!started_) {
    if (Status started = threads_.start([this] { loop(); }); !started.ok())
      return make_error("MOTION_IO", "MOTION_IO: start " + (options_.start_label.empty() ? name_ : options_.start_label) + ": " + started.error().message);
    // Set only after a successful start, so a later call tries again.
    started_ = true;
  }
  tasks_.push_back(std::move(task));
  wake_.notify_all();
  return ok_status();
}

std::size_t MotionWorker::waiting() {
  std::lock_guard lock(mu_);
  return tasks_.size();
}

void MotionWorker::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    dropped.swap(tasks_);
  }
  wake_.notify_all();
  dropped.clear();  // what the waiting tasks held goes before the join
  threads_.close();
}

void MotionWorker::loop() {
  platform::set_current_thread_name(name_);
  std::unique_lock lock(mu_);
  bool busy_since_idle = false;
  for (;;) {
    const auto ready = [this] { return closing_ || !tasks_.empty(); };
    if (options_.idle.count() > 0 && busy_since_idle) {
      if (!wake_.wait_for(lock, options_.idle, ready)) {
        // Makes on_idle run once per quiet spell; the next wait has no timeout.
        busy_since_idle = false;
        lock.unlock();
        options_.on_idle();
        lock.lock();
        continue;
      }
    } else {
      wake_.wait(lock, ready);
    }
    if (closing_) break;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // The task's own reply says what it can; the worker goes on.
    }
    // Destroys the captures while the lock is off; at the end of the iteration they would go under
    // it.
    task = nullptr;
    busy_since_idle = true;
    lock.lock();
  }
  lock.unlock();
  options_.on_end();
}

}  // namespace vexlo::nle::motion
