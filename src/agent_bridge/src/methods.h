#pragma once
// The native agent methods behind the dispatcher, each entered after the
// common rules (object, known keys, operationId) that apply to it.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/agent_bridge/bridge_state.h"
#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"

namespace vexlo::agent_bridge {

struct MethodCall {
  commands::App& app;
  AgentBridge& bridge;
  json::Value params;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::string> operation_id;
};

json::Value bridge_status(MethodCall& call);
Result<json::Value> workspace_open(MethodCall& call);
Result<json::Value> media_import(MethodCall& call);
Result<json::Value> reels_create(MethodCall& call);
Result<json::Value> export_start(MethodCall& call);
Result<json::Value> reels_export_moments(MethodCall& call);

// A preflight's answer that names an operation already carried out.
std::optional<json::Value> replayed_result(const json::Value& preflight);

}  // namespace vexlo::agent_bridge
