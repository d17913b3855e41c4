#pragma once
// The relay between bridge requests and the editor page: the page attaches
// with `agent_bridge_ready`, each relayed request is an event
// "vexlo:agent-request" to the window "nle-editor" and a pending entry that
// `agent_bridge_reply` answers, a deadline gives up, or a detach fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/agent_bridge/bridge_error.h"
#include "vexlo/agent_bridge/bridge_state.h"
#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"

namespace vexlo::agent_bridge {

inline constexpr std::string_view kAgentRequestEvent = "vexlo:agent-request";
inline constexpr std::string_view kBridgeStateEvent = "vexlo:agent-bridge-state";

// 30000 ms without a timeout, otherwise the timeout within 1000..600000 ms.
std::uint64_t effective_relay_timeout(std::optional<std::uint64_t> timeout_ms);

Result<json::Value> relay_to_editor(commands::App& app, AgentBridge& bridge, std::string_view method,
                                    const json::Value& params, std::optional<std::uint64_t> timeout_ms);
// The same, first refusing when the editor window is not open.
Result<json::Value> relay_to_open_editor(commands::App& app, AgentBridge& bridge, std::string_view method,
                                         const json::Value& params, std::optional<std::uint64_t> timeout_ms);

// The page's answer for a pending request; an unknown id is dropped.
void deliver_editor_reply(AgentBridge& bridge, const std::string& request_id, const json::Value& reply);
void forget_pending_request(AgentBridge& bridge, const std::string& request_id);

// Marks the page gone and fails every pending request with EDITOR_DETACHED.
void detach_editor_host(AgentBridge& bridge);
// The page's attachment: stored only while the bridge runs; the answer is
// whether it runs.
bool attach_editor_host(AgentBridge& bridge, json::Value info);
std::optional<json::Value> editor_host_info(AgentBridge& bridge);

struct AgentMediaAdmission {
  std::vector<std::string> paths;
  json::Value resources;  // [{path, resourceUrl}] in admission order
};
Result<AgentMediaAdmission> admit_agent_media(AgentBridge& bridge, const std::vector<std::string>& paths);

// Folders an agent may never name for writing or reading: the private media
// roots and the program's own local and roaming data folders.
std::vector<std::string> bridge_protected_roots();

}  // namespace vexlo::agent_bridge
