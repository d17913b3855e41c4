/*
 * Keeps operations ordered by due time and hands each one to a check callback once the clock has
 * reached it. The work is done either by a background thread, started by the first schedule, or by
 * a caller of run_due; both take entries through take_due. The queue and the stop flag are guarded
 * by one mutex, which is free while the callback runs.
 */
#include "vexlo/update_safety/deadline_watchdog.h"

#include <chrono>
#include <system_error>

#include "vexlo/platform/process_info.h"

namespace vexlo::update_safety {
namespace {
// An injected clock need not follow the wall clock: the thread re-reads it
// at least this often while a check is pending.
constexpr auto kLongestSleep = std::chrono::milliseconds(250);
}

DeadlineWatchdog::DeadlineWatchdog(Clock clock, Check check, bool threaded)
    : clock_(std::move(clock)), check_(std::move(check)), threaded_(threaded) {}

// A check already running is finished before the join returns; entries still queued are dropped
// unchecked.
DeadlineWatchdog::~DeadlineWatchdog() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool DeadlineWatchdog::schedule(std::uint64_t operation, std::uint64_t due_ms) {
  std::lock_guard lock(mu_);
  if (threaded_ && !thread_.joinable()) {
    // If the thread cannot be started, nothing is queued and false tells the caller that no
    // deadline is being watched.
    try {
      thread_ = std::thread([this] {
        platform::set_current_thread_name("vexlo-deadline");
        loop();
      });
    } catch (const std::system_error&) {
      return false;
    }
  }
  due_.emplace(due_ms, operation);
  cv_.notify_all();
  return true;
}

void DeadlineWatchdog::wake() { cv_.notify_all(); }

std::size_t DeadlineWatchdog::pending() {
  std::lock_guard lock(mu_);
  return due_.size();
}

// The caller must hold mu_. An entry due at 500 is taken at 500 but not at 499, and it leaves the
// queue before its check runs.
bool DeadlineWatchdog::take_due(std::uint64_t& operation) {
  if (due_.empty()) return false;
  const auto now = clock_();
  // A clock past 64 bits is past every deadline.
  if (now && *now < due_.begin()->first) return false;
  operation = due_.begin()->second;
  due_.erase(due_.begin());
  return true;
}

// Takes one entry per lock, so a check may schedule more work; what is already due then runs in
// the same call.
std::size_t DeadlineWatchdog::run_due() {
  std::size_t ran = 0;
  for (;;) {
    std::uint64_t operation = 0;
    {
      std::lock_guard lock(mu_);
      if (!take_due(operation)) return ran;
    }
    check_(operation);
    ++ran;
  }
}

void DeadlineWatchdog::loop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    std::uint64_t operation = 0;
    if (take_due(operation)) {
      // Holding the mutex here would deadlock a check that calls schedule or pending.
      lock.unlock();
      check_(operation);
      lock.lock();
      continue;
    }
    if (due_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto wait = kLongestSleep;
    // With 100 ms left the thread sleeps 100 ms, with 4000 ms left it sleeps 250. The comparison
    // also keeps the unsigned subtraction from wrapping.
    if (const auto now = clock_(); now && due_.begin()->first > *now)
      wait = std::min(wait, std::chrono::milliseconds(due_.begin()->first - *now));
    cv_.wait_for(lock, wait);
  }
}

}  // namespace vexlo::update_safety
