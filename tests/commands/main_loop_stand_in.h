#pragma once
// One thread standing for the program's main loop, and the check the tests
// of moved commands make with it: while a command waits (on a held file, a
// held lock, a peer that does not answer), the loop still answers another
// call. The calls are dispatched on that thread one after another, as the
// web views' messages are, and the loop never waits for their replies.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/core/json.h"

namespace vexlo::commands::testing {

class MainLoopStandIn {
 public:
  MainLoopStandIn() : thread_([this](std::stop_token stop) { run(stop); }) {}
  ~MainLoopStandIn() {
    thread_.request_stop();
    cv_.notify_all();
  }
  void post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    cv_.notify_all();
  }

 private:
  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (jobs_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::jthread thread_;
};

// The replies of calls dispatched on the stand-in, in the order they came.
class LoopReplies {
 public:
  ReplyChannel channel(std::string tag) {
    return ReplyChannel([this, tag = std::move(tag)](Reply reply) {
      std::lock_guard lock(mutex_);
      got_.emplace_back(tag, std::move(reply));
      cv_.notify_all();
    });
  }
  // Waits (bounded) until `tag` has been answered.
  std::optional<Reply> wait_for(const std::string& tag, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    std::optional<Reply> out;
    cv_.wait_for(lock, limit, [&] { return (out = find(tag)).has_value(); });
    return out;
  }
  std::optional<Reply> now(const std::string& tag) {
    std::lock_guard lock(mutex_);
    return find(tag);
  }
  std::vector<std::string> order() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [tag, reply] : got_) out.push_back(tag);
    return out;
  }

 private:
  std::optional<Reply> find(const std::string& tag) const {
    for (const auto& [t, reply] : got_)
      if (t == tag) return reply;
    return std::nullopt;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Reply>> got_;
};

// Dispatches the call on the stand-in loop as the web view's message is:
// the loop goes on to its next message without waiting for the reply.
inline void dispatch_on(MainLoopStandIn& loop, const Dispatcher& dispatcher, LoopReplies& replies, std::string tag,
                        std::string name, Payload payload, std::string window) {
  loop.post([&dispatcher, &replies, tag = std::move(tag), name = std::move(name), payload = std::move(payload),
             window = std::move(window)]() mutable {
    dispatcher.handle_command_call(Call{name, std::move(payload), Window{window}, replies.channel(tag)});
  });
}

// A row that answers from the loop itself: registered by the test, it is
// answered only when the loop is free to take it.
inline constexpr const char* kLoopPing = "main_loop_ping";
inline void add_loop_ping(CommandTable& table) {
  table.add(kLoopPing, Mode::Main, [] { return std::string("pong"); });
}

}  // namespace vexlo::commands::testing
