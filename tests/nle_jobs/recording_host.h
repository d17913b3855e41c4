#pragma once
// A window host that keeps every event it is asked to send.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"

namespace vexlo::nle::testing {

class RecordingHost final : public commands::AppHost {
 public:
  void emit(std::string_view event, const json::Value& payload) override {
    std::string text = std::string(event) + " " + json::to_compact(payload);
    if (before_keeping) before_keeping(text);
    std::lock_guard lock(mu_);
    events_.push_back(std::move(text));
    sent_.notify_all();
  }
  // Runs on the sending thread before an event is kept: a test can hold a
  // send there, as a slow delivery would.
  std::function<void(const std::string&)> before_keeping;
  void emit_to(std::string_view, std::string_view event, const json::Value& payload) override { emit(event, payload); }
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  std::vector<std::string> window_labels() const override { return {"main"}; }
  std::vector<std::string> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Waits (without a time limit of its own: the test's timeout bounds it)
  // until `done` holds for the events sent so far.
  template <class Done>
  void wait_until(Done done) const {
    std::unique_lock lock(mu_);
    sent_.wait(lock, [&] { return done(events_); });
  }

 private:
  platform::InlineMainLoop loop_;
  mutable std::mutex mu_;
  mutable std::condition_variable sent_;
  std::vector<std::string> events_;
};

}  // namespace vexlo::nle::testing
