#pragma once
// The task runtime of asynchronous commands: a few worker threads for async
// rows and a fixed blocking pool for work that waits on files, dialogs,
// encoders or the main thread. A blocking job never occupies a worker.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vexlo::commands {

// A job is run once or, when the runtime stops before it started, cancelled
// once; `cancel` lets a job still answer its caller. Both get the task id.
using JobFn = std::function<void(std::uint64_t task_id)>;
// The cancel step of a job that has nothing to tell when it never ran.
inline void no_cancel(std::uint64_t) {}
struct Job {
  std::uint64_t id = 0;
  JobFn run;
  JobFn cancel = no_cancel;
};

class TaskRuntime {
 public:
  TaskRuntime(std::size_t async_workers, std::size_t blocking_threads);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Each returns the job's task id (unique for the process).
  std::uint64_t spawn(JobFn run, JobFn cancel = no_cancel);
  std::uint64_t spawn_blocking(JobFn run, JobFn cancel = no_cancel);

  // Stops taking jobs, cancels the queued ones and joins every thread after
  // the running jobs have finished. Idempotent.
  void shutdown();

 private:
  class Pool {
   public:
    Pool(std::size_t threads);
    ~Pool();
    bool push(Job job);
    void stop();

   private:
    void loop();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
  };

  Pool async_;
  Pool blocking_;
};

std::uint64_t next_task_id();

}  // namespace vexlo::commands
