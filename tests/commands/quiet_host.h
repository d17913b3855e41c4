#pragma once
// An application host for command tests that need no windows: one "main"
// window, events and scripts dropped, posted work run at once.

#include <string>
#include <string_view>
#include <vector>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/platform/main_loop.h"

namespace vexlo::commands::testing {

class QuietHost : public AppHost {
 public:
  void emit(std::string_view, const json::Value&) override {}
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  std::vector<std::string> window_labels() const override { return {"main"}; }
  platform::InlineMainLoop loop_;
};

}  // namespace vexlo::commands::testing
