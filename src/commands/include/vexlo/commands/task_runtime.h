#pragma once
// The task runtime of asynchronous commands: a few worker threads for async
// rows, a fixed blocking pool for work that waits on files, dialogs,
// encoders or the main thread, and named queues for blocking work whose
// order matters (one file's writes, one document's saves): each queue runs
// its jobs one at a time, in the order they were handed over, on a thread of
// its own. A blocking job never occupies a worker.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
  // Runs after every job handed to the same queue before it and before any
  // handed over after it. The queue's thread starts with its first job.
  std::uint64_t spawn_in_order(std::string_view queue, JobFn run, JobFn cancel = no_cancel);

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
  // The named queues, each a pool of one thread; none is made once the
  // runtime has stopped.
  std::mutex queues_mutex_;
  std::map<std::string, std::unique_ptr<Pool>, std::less<>> queues_;
  bool queues_stopped_ = false;
};

std::uint64_t next_task_id();

}  // namespace vexlo::commands
