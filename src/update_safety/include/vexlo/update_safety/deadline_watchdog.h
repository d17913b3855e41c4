#pragma once
// The one thread that ends preparations nobody answers: each preparation
// gets one check when the registry's clock reaches its deadline. The
// deadline is read from the registry's own clock (so a test clock moves it
// as well); the thread wakes at the earliest deadline, re-reads the clock,
// and is joined when the watchdog is destroyed.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

class DeadlineWatchdog {
 public:
  using Check = std::function<void(std::uint64_t operation)>;

  // `threaded` false: no thread; due checks run only in run_due().
  DeadlineWatchdog(Clock clock, Check check, bool threaded = true);
  ~DeadlineWatchdog();
  DeadlineWatchdog(const DeadlineWatchdog&) = delete;
  DeadlineWatchdog& operator=(const DeadlineWatchdog&) = delete;

  // One check of `operation` once the clock reads `due_ms` or later; false
  // when the thread could not be started.
  bool schedule(std::uint64_t operation, std::uint64_t due_ms);
  // Re-reads the clock now (after a test moved it).
  void wake();
  // Runs every due check on the calling thread; how many ran.
  std::size_t run_due();
  std::size_t pending();

 private:
  void loop();
  bool take_due(std::uint64_t& operation);

  Clock clock_;
  Check check_;
  bool threaded_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<std::uint64_t, std::uint64_t> due_;  // due time -> operation
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vexlo::update_safety
