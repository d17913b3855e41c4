#include "vexlo/core/thread_group.h"

#include <atomic>
#include <set>
#include <system_error>

namespace vexlo {
namespace {

// Owned threads still running, by group name, and the threads of groups
// that were destroyed by one of their own threads (its last step dropped
// what held the group): the next close elsewhere joins those.
struct RunningThreads {
  std::mutex mutex;
  std::multiset<std::string> names;
  std::vector<std::thread> orphans;
};

RunningThreads& running_threads() {
  // Never destroyed: a thread of a group that outlives static destruction
  // still leaves the list at its end.
  static RunningThreads* running = new RunningThreads();
  return *running;
}

void join_all(std::vector<std::thread>& threads) {
  for (auto& t : threads)
    if (t.joinable()) t.join();
  threads.clear();
}

}  // namespace

ThreadGroup::ThreadGroup(std::string name) : name_(std::move(name)) {}

ThreadGroup::~ThreadGroup() {
  close();
  std::lock_guard lock(mutex_);
  for (auto& e : threads_) {
    std::lock_guard orphans(running_threads().mutex);
    running_threads().orphans.push_back(std::move(e.thread));
  }
}

void ThreadGroup::reap_finished_locked(std::vector<std::thread>& finished) {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->done->load()) {
      finished.push_back(std::move(it->thread));
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

Status ThreadGroup::start(std::function<void()> body, const Starter& starter) {
  std::vector<std::thread> finished;
  Status started;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return make_error(kThreadGroupClosed, name_ + " is shutting down");
    reap_finished_locked(finished);
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
      std::lock_guard names(running_threads().mutex);
      running_threads().names.insert(name_);
    }
    // Holds nothing of the group: what the body held may be what frees it.
    std::function<void()> run = [name = name_, done, body = std::move(body)]() mutable {
      {
        auto own = std::move(body);
        own();
      }
      {
        std::lock_guard names(running_threads().mutex);
        auto& set = running_threads().names;
        if (auto it = set.find(name); it != set.end()) set.erase(it);
      }
      done->store(true);
    };
    try {
      std::thread thread = starter ? starter(std::move(run)) : std::thread(std::move(run));
      threads_.push_back(Entry{std::move(thread), done});
    } catch (const std::system_error& e) {
      std::lock_guard names(running_threads().mutex);
      auto& set = running_threads().names;
      if (auto it = set.find(name_); it != set.end()) set.erase(it);
      started = make_error(kThreadSpawnFailed, "could not start a thread for " + name_ + ": " + e.what());
    }
  }
  // Finished threads are only leaving their body: joining them is quick,
  // and done outside the lock their last step takes.
  join_all(finished);
  return started;
}

void ThreadGroup::close() {
  std::vector<std::thread> all;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    const auto self = std::this_thread::get_id();
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->thread.get_id() == self) {
        ++it;
        continue;
      }
      all.push_back(std::move(it->thread));
      it = threads_.erase(it);
    }
  }
  {
    std::lock_guard lock(running_threads().mutex);
    auto& orphans = running_threads().orphans;
    for (auto it = orphans.begin(); it != orphans.end();) {
      if (it->get_id() == std::this_thread::get_id()) {
        ++it;
        continue;
      }
      all.push_back(std::move(*it));
      it = orphans.erase(it);
    }
  }
  join_all(all);
}

std::size_t ThreadGroup::running() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& e : threads_)
    if (!e.done->load()) ++n;
  return n;
}

std::vector<std::string> running_owned_threads() {
  std::lock_guard lock(running_threads().mutex);
  return {running_threads().names.begin(), running_threads().names.end()};
}

}  // namespace vexlo
