#pragma once
// The editor page's commands of the bridge: `agent_bridge_ready`,
// `agent_bridge_detach` and `agent_bridge_reply`, each for the window
// "nle-editor" only.

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::agent_bridge {

void register_agent_bridge_commands(commands::CommandTable& table);

}  // namespace vexlo::agent_bridge
