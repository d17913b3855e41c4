#pragma once
// A named thread that runs the tasks handed to it one after another, in
// the order they came. The Lottie preview frames and clips each have one
// for the life of the process; the HTML preview renderer is another.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/core/thread_group.h"

namespace vexlo::nle::motion {

class MotionWorker {
 public:
  struct Options {
    // After this long without a task, `on_idle` runs once on the thread
    // (until the next task); zero: never.
    std::chrono::milliseconds idle{0};
    std::function<void()> on_idle = [] {};
    // The thread's last step, when the worker closes.
    std::function<void()> on_end = [] {};
    // What a failed start names; empty: the worker's name.
    std::string start_label;
  };

  explicit MotionWorker(std::string name, Options options);
  explicit MotionWorker(std::string name) : MotionWorker(std::move(name), Options{}) {}
  ~MotionWorker();
  MotionWorker(const MotionWorker&) = delete;
  MotionWorker& operator=(const MotionWorker&) = delete;

  // Queues `task`, starting the thread on first use. Refused with
  // "MOTION_IO: start {start label}: …" when no thread can be made and
  // "MOTION_IO: {name} is unavailable" once the worker is closed; the task
  // is then dropped unrun. A task that throws is given up, and the next
  // one runs.
  Status run(std::function<void()> task);

  // Drops the tasks still waiting (unrun), lets the running one finish and
  // joins the thread. Later tasks are refused.
  void close();

  const std::string& name() const { return name_; }
  // How many tasks wait behind the running one.
  std::size_t waiting();

 private:
  void loop();

  const std::string name_;
  const Options options_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool started_ = false, closing_ = false;
  ThreadGroup threads_;
};

}  // namespace vexlo::nle::motion
