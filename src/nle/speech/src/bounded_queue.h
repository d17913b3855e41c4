#pragma once
// A bounded queue between threads with counted senders and one receiver.
// The receiver sees "closed" once every sender has let go and the queue is
// empty; senders see a gone receiver as a refused push.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace vexlo::nle::speech {

enum class PopStatus { Item, TimedOut, Closed };

template <class T>
class BoundedQueue {
 public:
  BoundedQueue(std::size_t capacity, int senders) : capacity_(capacity), senders_(senders) {}

  // Waits while the queue is full; false when the receiver has gone.
  bool push(T item) {
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] { return items_.size() < capacity_ || !receiver_; });
    if (!receiver_) return false;
    items_.push_back(std::move(item));
    not_empty_.notify_one();
    return true;
  }
  // Never waits: false when full or the receiver has gone.
  bool try_push(T item) {
    std::lock_guard lock(mu_);
    if (!receiver_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    not_empty_.notify_one();
    return true;
  }
  PopStatus pop_for(std::chrono::milliseconds wait, std::optional<T>& out) {
    std::unique_lock lock(mu_);
    not_empty_.wait_for(lock, wait, [&] { return !items_.empty() || senders_ == 0; });
    if (!items_.empty()) {
      out.emplace(std::move(items_.front()));
      items_.pop_front();
      not_full_.notify_one();
      return PopStatus::Item;
    }
    return senders_ == 0 ? PopStatus::Closed : PopStatus::TimedOut;
  }
  // Waits for an item; nothing once every sender has gone.
  std::optional<T> pop() {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return !items_.empty() || senders_ == 0; });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return item;
  }
  void drop_sender() {
    std::lock_guard lock(mu_);
    if (senders_ > 0) --senders_;
    not_empty_.notify_all();
  }
  void drop_receiver() {
    std::lock_guard lock(mu_);
    receiver_ = false;
    items_.clear();
    not_full_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> items_;
  std::size_t capacity_;
  int senders_;
  bool receiver_ = true;
};

}  // namespace vexlo::nle::speech
