#pragma once
// The bridge's request handler: six methods are checked and carried out
// natively around relays to the editor page (bridge.status,
// workspace.open, media.import, reels.create, export.start,
// reels.exportMoments); every other name goes to the page unchanged.

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/agent_bridge/bridge_state.h"
#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"

namespace vexlo::agent_bridge {

// Blocks its thread until the outcome is known; never on a worker of the
// task runtime.
Result<json::Value> dispatch_agent_request(commands::App& app, AgentBridge& bridge, const std::string& method,
                                           json::Value params, std::optional<std::uint64_t> timeout_ms);

}  // namespace vexlo::agent_bridge
