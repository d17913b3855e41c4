/*
 * Runs jobs on thread pools: one for async work, one for blocking work and a single-thread pool
 * for each named queue. The spawn calls give a job its id and push it; a worker in loop then runs
 * it, or it is cancelled if its pool stops first. Shutdown fixes the order in which the pools end.
 */
#include "vexlo/commands/task_runtime.h"

#include <atomic>

namespace vexlo::commands {

std::uint64_t next_task_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

TaskRuntime::Pool::Pool(std::size_t threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

TaskRuntime::Pool::~Pool() { stop(); }

bool TaskRuntime::Pool::push(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(std::move(job));
      wake_.notify_one();
      return true;
    }
  }
  // Called after the lock is released, so a cancel callback that pushes to this pool again does
  // not deadlock on mutex_.
  job.cancel(job.id);
  return false;
}

// Waits for running jobs but cancels queued ones on the calling thread. It must not be called from
// one of this pool's own threads, since a thread cannot join itself.
void TaskRuntime::Pool::stop() {
  std::deque<Job> cancelled;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    cancelled.swap(queue_);
    wake_.notify_all();
  }
  for (Job& job : cancelled)
    job.cancel(job.id);
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

void TaskRuntime::Pool::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Waking with nothing queued means the pool is stopping, so this thread ends.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Jobs answer their own failures; nothing may escape into the pool.
    try {
      job.run(job.id);
    } catch (...) {
    }
  }
}

TaskRuntime::TaskRuntime(std::size_t async_workers, std::size_t blocking_threads)
    : async_(async_workers), blocking_(blocking_threads) {}

TaskRuntime::~TaskRuntime() { shutdown(); }

std::uint64_t TaskRuntime::spawn(JobFn run, JobFn cancel) {
  std::uint64_t id = next_task_id();
  async_.push(Job{id, std::move(run), std::move(cancel)});
  return id;
}

std::uint64_t TaskRuntime::spawn_blocking(JobFn run, JobFn cancel) {
  std::uint64_t id = next_task_id();
  blocking_.push(Job{id, std::move(run), std::move(cancel)});
  return id;
}

std::uint64_t TaskRuntime::spawn_in_order(std::string_view queue, JobFn run, JobFn cancel) {
  std::uint64_t id = next_task_id();
  Job job{id, std::move(run), std::move(cancel)};
  Pool* pool = nullptr;
  {
    std::lock_guard lock(queues_mutex_);
    if (!queues_stopped_) {
      auto it = queues_.find(queue);
      // A single thread finishes each job before it starts the next, which keeps push order.
      if (it == queues_.end()) it = queues_.emplace(std::string(queue), std::make_unique<Pool>(1)).first;
      pool = it->second.get();
    }
  }
  // A queue once made lives as long as the runtime, so the pointer holds;
  // a pool that has stopped meanwhile cancels the job itself.
  if (pool == nullptr) job.cancel(job.id);
  else pool->push(std::move(job));
  return id;
}

void TaskRuntime::shutdown() {
  // Async tasks may still hand work to the blocking pool, so they stop first.
  async_.stop();
  // The pointers are copied out so that no join happens under queues_mutex_; a running job that
  // calls spawn_in_order would otherwise wait for that lock forever.
  std::vector<Pool*> queues;
  {
    std::lock_guard lock(queues_mutex_);
    queues_stopped_ = true;
    for (auto& [name, pool] : queues_) queues.push_back(pool.get());
  }
  for (Pool* pool : queues) pool->stop();
  blocking_.stop();
}

}  // namespace vexlo::commands
