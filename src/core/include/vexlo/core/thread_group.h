#pragma once
// Threads a part of the program starts and owns. Each is joined before its
// owner goes, so none outlives what it uses: a finished thread is joined
// when the next one starts, and `close` refuses new ones and joins the
// rest. The threads of every group still running are listed by name, so
// the end of the program can show that none was left behind.

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo {

inline constexpr const char* kThreadGroupClosed = "THREAD_GROUP_CLOSED";
inline constexpr const char* kThreadSpawnFailed = "THREAD_SPAWN_FAILED";

class ThreadGroup {
 public:
  // Makes the thread; tests stand in one that fails.
  using Starter = std::function<std::thread(std::function<void()>)>;

  explicit ThreadGroup(std::string name);
  // Closes the group. Run on one of its own threads (the last step of a
  // body freed the group's owner), that thread is joined by the next close
  // run elsewhere.
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs `body` on a thread of the group. Refused with "THREAD_GROUP_CLOSED"
  // once the group is closed, "THREAD_SPAWN_FAILED" when no thread can be
  // made; the body is then not run.
  Status start(std::function<void()> body, const Starter& starter = {});

  // Refuses new threads and joins every one started; the caller stops them
  // first (their bodies must return). Idempotent. A thread of the group
  // that closes it is not joined by itself: the next close or the
  // destructor, run elsewhere, joins it.
  void close();

  // Threads of this group whose body has not returned yet.
  std::size_t running() const;

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;  // the body has returned
  };
  void reap_finished_locked(std::vector<std::thread>& finished);

  const std::string name_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::list<Entry> threads_;
};

// The group names of owned threads whose body has not returned yet, one
// entry per thread, in this whole process.
std::vector<std::string> running_owned_threads();

}  // namespace vexlo
