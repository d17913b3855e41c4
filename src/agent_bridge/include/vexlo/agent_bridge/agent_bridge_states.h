#pragma once
// What the agent bridge keeps across commands: the bridge, once installed.

#include "vexlo/commands/state_member.h"

namespace vexlo::agent_bridge {

class AgentBridge;

struct AgentBridgeStates {
  VEXLO_PROGRAM_STATE(AgentBridgeStates, AgentBridge, agent_bridge)
};

}  // namespace vexlo::agent_bridge
