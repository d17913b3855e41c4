#pragma once
// Hands every byte of a stream, in order, to several consumers that each run
// on a thread of their own (a hash, another hash, the file write), so a
// download costs the slowest of them instead of their sum. Pieces are
// gathered into a few fixed blocks; the producer waits while all of them are
// still in use, which bounds the memory held whatever the stream's speed.
// When a thread cannot be started the consumers run on the caller's thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/updater/update_fault.h"

namespace vexlo::updater {

class PieceFanout {
 public:
  using Consumer = std::function<Status(std::string_view)>;
  struct Lane {
    const char* thread_name;  // at most 15 bytes
    Consumer consume;
  };

  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  static constexpr std::size_t kBlocks = 8;

  explicit PieceFanout(std::vector<Lane> lanes);
  // Stops and joins the threads; blocks not yet taken are dropped.
  ~PieceFanout();
  PieceFanout(const PieceFanout&) = delete;
  PieceFanout& operator=(const PieceFanout&) = delete;

  // The first fault a consumer reported, as soon as one did.
  Status append(std::string_view piece);
  // Every byte appended has been taken by every consumer: the first fault.
  // No append after this.
  Status finish();

 private:
  struct Block {
    std::vector<char> bytes;
    std::size_t size = 0;
    std::size_t pending = 0;  // consumers that have not taken it yet
  };
  Status submit_current();
  void run_lane(std::size_t lane);
  void stop_threads();

  std::vector<Lane> lanes_;
  std::vector<Block> blocks_;
  std::vector<std::thread> threads_;
  bool inline_ = false;

  std::mutex mutex_;
  std::condition_variable filled_;  // a block was submitted, or stop
  std::condition_variable freed_;   // a block was taken by its last consumer
  std::uint64_t submitted_ = 0;     // blocks handed out so far
  std::vector<std::uint64_t> taken_;  // per lane: blocks it has finished
  bool stopping_ = false;
  std::optional<Error> fault_;

  // The block being filled (not yet submitted), owned by the producer.
  std::size_t filling_ = 0;
  bool filling_free_ = false;
};

}  // namespace vexlo::updater
