#pragma once
// A window host for the scheme tests that has no windows: events go nowhere
// and work for the main thread runs where it is posted.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::media::testing {

class NoHost final : public commands::AppHost {
 public:
  void emit(std::string_view, const json::Value&) override {}
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  platform::InlineMainLoop loop_;
  std::vector<std::string> window_labels() const override { return {}; }
};

}  // namespace vexlo::media::testing
