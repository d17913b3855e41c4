#pragma once
// The unbounded line queue between a reader thread (the one sender) and the
// job's thread (the one receiver). The sender never blocks; lines sent after
// the receiver closed it are dropped.

#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace vexlo::jobs {

class LineQueue {
 public:
  void send(std::string line) {
    std::lock_guard lock(mu_);
    if (!receiver_open_) return;
    lines_.push_back(std::move(line));
  }
  std::optional<std::string> try_take() {
    std::lock_guard lock(mu_);
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }
  // The reader has reached the end of the stream.
  void close_sender() {
    std::lock_guard lock(mu_);
    sender_done_ = true;
  }
  bool sender_done() {
    std::lock_guard lock(mu_);
    return sender_done_;
  }
  void close_receiver() {
    std::lock_guard lock(mu_);
    receiver_open_ = false;
    lines_.clear();
  }

 private:
  std::mutex mu_;
  std::deque<std::string> lines_;
  bool receiver_open_ = true;
  bool sender_done_ = false;
};

}  // namespace vexlo::jobs
