/*
 * Connects the editor page's commands to the relay and installs the bridge's state. Each handler
 * first checks the calling window, then passes its arguments on to one relay function, so no
 * bridge state is touched for a refused caller.
 */
#include "vexlo/agent_bridge/bridge_commands.h"

#include "vexlo/agent_bridge/editor_relay.h"
#include "vexlo/agent_bridge/lifecycle.h"
#include "vexlo/commands/table.h"
#include "vexlo/agent_bridge/agent_bridge_states.h"

namespace vexlo::agent_bridge {
namespace {

using commands::rejection;

// The page proves itself by its window's label alone.
Status editor_window_only(const commands::Window& window) {
  if (window.label != kEditorWindowLabel) return rejection("AGENT_BRIDGE_WINDOW_FORBIDDEN");
  return {};
}

Result<json::Value> ready(const commands::Window& window, AgentBridge& bridge, const json::Value& info) {
  VX_TRY(editor_window_only(window));
  // Checked before attaching, so a value of another type never replaces the info of a page already
  // attached.
  if (!info.is_object()) return rejection("AGENT_BRIDGE_INVALID_INFO");
  // "enabled" is the relay's own answer: false tells the page that the bridge is not running and
  // its info was not stored.
  return json::Value{{"enabled", attach_editor_host(bridge, info)}};
}

Status detach(const commands::Window& window, AgentBridge& bridge) {
  VX_TRY(editor_window_only(window));
  detach_editor_host(bridge);
  return {};
}

Status reply(const commands::Window& window, AgentBridge& bridge, const std::string& request_id,
             const json::Value& response) {
  VX_TRY(editor_window_only(window));
  deliver_editor_reply(bridge, request_id, response);
  return {};
}

}  // namespace

std::shared_ptr<AgentBridge> install_agent_bridge(commands::App& app, AgentBridgeStates& states,
                                                  const EditorServiceStates& reads) {
  return manage_agent_bridge(states, VEXLO_APP_VERSION, make_nle_editor_services(app, reads));
}

void register_agent_bridge_commands(commands::CommandTable& table, AgentBridgeStates& bridge_states) {
  auto rows = table.with(bridge_states);
  rows.add("agent_bridge_ready", commands::Mode::Main, commands::args("info"), &ready);
  rows.add("agent_bridge_detach", commands::Mode::Main, commands::args(), &detach);
  // The names follow the order of the handler's last parameters: "requestId" fills request_id,
  // "response" fills response.
  rows.add("agent_bridge_reply", commands::Mode::Async, commands::args("requestId", "response"), &reply);
}

}  // namespace vexlo::agent_bridge
