#pragma once
// Polls a condition until it holds or the limit passes; the last answer is
// the result. For tests that wait on another thread or process.
#include <chrono>
#include <thread>

namespace vexlo::testing {

template <class F>
bool wait_for(F condition, std::chrono::milliseconds limit,
              std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(step);
  }
  return condition();
}

}  // namespace vexlo::testing
