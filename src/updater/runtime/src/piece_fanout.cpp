/*
 * Copies one byte stream into a ring of fixed-size blocks and lets several lanes consume each
 * block at the same time, one thread per lane. append() fills and submits blocks, run_lane() takes
 * them in order, and the last lane to finish a block frees it for refilling. mutex_ guards the
 * counters and fault_, while block bytes are touched outside it. The first lane error is kept and
 * comes back from append() or finish(). finish() must be the last call, because it joins the
 * threads.
 */
#include "vexlo/updater/piece_fanout.h"

#include <algorithm>
#include <cstring>

#include "vexlo/platform/process_info.h"

namespace vexlo::updater {

PieceFanout::PieceFanout(std::vector<Lane> lanes)
    : lanes_(std::move(lanes)), blocks_(kBlocks), taken_(lanes_.size(), 0) {
  for (Block& block : blocks_) block.bytes.resize(kBlockBytes);
  try {
    threads_.reserve(lanes_.size());
    for (std::size_t i = 0; i < lanes_.size(); ++i)
      threads_.emplace_back([this, i] {
        platform::set_current_thread_name(lanes_[i].thread_name);
        run_lane(i);
      });
  } catch (...) {
    // Without its threads the fanout still works, only serially.
    stop_threads();
    inline_ = true;
  }
}

PieceFanout::~PieceFanout() { stop_threads(); }

void PieceFanout::stop_threads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  filled_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void PieceFanout::run_lane(std::size_t lane) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Each lane has its own position: with submitted_ at 5 and taken_[lane] at 3, it is two blocks
    // behind and reads block 3 % kBlocks next.
    filled_.wait(lock, [&] { return stopping_ || taken_[lane] < submitted_; });
    // Stopping wins over waiting blocks, so destruction without finish() may drop submitted data.
    if (stopping_) return;
    Block& block = blocks_[taken_[lane] % kBlocks];
    // The producer leaves a submitted block alone until every lane took it.
    const bool skip = fault_.has_value();
    lock.unlock();
    Status done{};
    if (!skip) done = lanes_[lane].consume(std::string_view(block.bytes.data(), block.size));
    lock.lock();
    if (!done && !fault_) fault_ = done.error();
    ++taken_[lane];
    if (--block.pending == 0) freed_.notify_all();
  }
}

Status PieceFanout::submit_current() {
  Block& block = blocks_[filling_];
  filling_free_ = false;
  if (inline_) {
    if (fault_) return *fault_;
    for (Lane& lane : lanes_)
      if (auto done = lane.consume(std::string_view(block.bytes.data(), block.size)); !done) {
        fault_ = done.error();
        return done;
      }
    block.size = 0;
    return {};
  }
  std::optional<Error> fault;
  {
    std::lock_guard lock(mutex_);
    block.pending = lanes_.size();
    ++submitted_;
    fault = fault_;
  }
  // Even after a fault: the lanes must still take the block (they skip its
  // work) or no one would ever free it.
  filled_.notify_all();
  if (fault) return *fault;
  return {};
}

Status PieceFanout::append(std::string_view piece) {
  while (!piece.empty()) {
    if (!filling_free_) {
      if (inline_) {
        // Inline lanes consume a block before submit_current() returns, so one block is enough.
        filling_ = 0;
      } else {
        std::unique_lock lock(mutex_);
        // Matches the index run_lane() computes: if kBlocks were 4, submitted_ == 9 would select
        // block 1.
        filling_ = submitted_ % kBlocks;
        freed_.wait(lock, [&] { return fault_.has_value() || blocks_[filling_].pending == 0; });
        if (fault_) return *fault_;
      }
      blocks_[filling_].size = 0;
      filling_free_ = true;
    }
    Block& block = blocks_[filling_];
    const std::size_t n = std::min(piece.size(), block.bytes.size() - block.size);
    std::memcpy(block.bytes.data() + block.size, piece.data(), n);
    block.size += n;
    piece.remove_prefix(n);
    if (block.size == block.bytes.size())
      if (auto submitted = submit_current(); !submitted) return submitted;
  }
  return {};
}

Status PieceFanout::finish() {
  if (filling_free_ && blocks_[filling_].size > 0)
    if (auto submitted = submit_current(); !submitted) return submitted;
  if (inline_) return fault_ ? Status(*fault_) : Status{};
  std::optional<Error> fault;
  {
    std::unique_lock lock(mutex_);
    // This wait ends after a fault too, since lanes also count the blocks they skip.
    freed_.wait(lock, [&] {
      return std::all_of(taken_.begin(), taken_.end(), [&](std::uint64_t t) { return t == submitted_; });
    });
    fault = fault_;
  }
  stop_threads();
  if (fault) return *fault;
  return {};
}

}  // namespace vexlo::updater
