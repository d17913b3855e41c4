#pragma once
// A media child's standard error drained to its end on a thread of its own,
// keeping only the last bytes: the child never blocks on a full pipe, and an
// endless diagnostic stream costs bounded memory. The kept bytes are raw;
// callers decide how to show them.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::runtime {

class StderrTail {
 public:
  StderrTail(fs::UniqueFd fd, std::size_t limit) : fd_(std::move(fd)), limit_(limit) {}
  StderrTail(const StderrTail&) = delete;
  StderrTail& operator=(const StderrTail&) = delete;
  ~StderrTail() { finish(std::chrono::milliseconds(0)); }

  // Starts the reader (nothing to read: nothing starts). Fails when the
  // system has no thread to give.
  Status start();
  void join();
  // Once the child has ended: reads on to the stream's end for at most
  // `grace`, then stops and joins. A process that left the child's tree may
  // hold the pipe open for ever, which `join` would wait for.
  void finish(std::chrono::milliseconds grace);
  // The last `limit` bytes, once the stream ended (joins first).
  const std::string& bytes();
  // Whether earlier bytes were dropped to keep only the last `limit`
  // (joins first): a message built from the tail marks the cut.
  bool cut();

 private:
  void drain();

  fs::UniqueFd fd_;
  std::size_t limit_;
  std::string tail_;
  bool cut_ = false;
  // Steady-clock nanoseconds after which the reader stops; 0: read to the end.
  std::atomic<std::int64_t> stop_at_{0};
  std::thread reader_;
};

}  // namespace vexlo::runtime
