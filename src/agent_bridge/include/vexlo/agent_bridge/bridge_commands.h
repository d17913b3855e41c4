#pragma once
// The editor page's commands of the bridge: `agent_bridge_ready`,
// `agent_bridge_detach` and `agent_bridge_reply`, each for the window
// "nle-editor" only.

#include <memory>

#include "vexlo/agent_bridge/editor_services.h"

namespace vexlo::agent_bridge {
struct AgentBridgeStates;
}

namespace vexlo::commands {
class App;
class CommandTable;
}

namespace vexlo::agent_bridge {

class AgentBridge;

void register_agent_bridge_commands(commands::CommandTable& table, AgentBridgeStates& bridge_states);

// The bridge's state for this program (its version, the editor's services),
// managed by the application; stopped until start_agent_bridge runs.
std::shared_ptr<AgentBridge> install_agent_bridge(commands::App& app, AgentBridgeStates& states,
                                                  const EditorServiceStates& reads);

}  // namespace vexlo::agent_bridge
