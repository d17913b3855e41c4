#pragma once
// A window host without windows that keeps every event sent to all windows,
// so a test can count them.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"

namespace vexlo::image_editor::testing {

class EventHost final : public commands::AppHost {
 public:
  void emit(std::string_view event, const json::Value& payload) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(std::string(event), payload);
  }
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  std::vector<std::string> window_labels() const override { return {}; }

  std::vector<std::pair<std::string, json::Value>> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  platform::InlineMainLoop loop_;
  std::mutex mu_;
  std::vector<std::pair<std::string, json::Value>> events_;
};

}  // namespace vexlo::image_editor::testing
