#pragma once
// Time that only moves forward, for elapsed times and deadlines (never shown
// as a date; the wall clock can jump).

#include <chrono>
#include <cstdint>

namespace vexlo {

using MonotonicTime = std::chrono::steady_clock::time_point;

inline MonotonicTime monotonic_now() { return std::chrono::steady_clock::now(); }

// Whole milliseconds from `since` to now (0 if the clock reads earlier).
std::uint64_t elapsed_ms(MonotonicTime since);

// Measures from its creation.
class Stopwatch {
 public:
  Stopwatch() : start_(monotonic_now()) {}
  std::uint64_t elapsed_ms() const { return vexlo::elapsed_ms(start_); }
  MonotonicTime started() const { return start_; }
  void restart() { start_ = monotonic_now(); }

 private:
  MonotonicTime start_;
};

}  // namespace vexlo
