#pragma once
// The bridge's error record: every failure that reaches an agent is a code
// and a message, the same pair as the program's own `Error`.

#include <string>

#include "vexlo/core/result.h"

namespace vexlo::agent_bridge {

using AgentBridgeError = Error;

inline AgentBridgeError agent_bridge_error(std::string code, std::string message) {
  return make_error(std::move(code), std::move(message));
}
inline AgentBridgeError bad_request_error(std::string message) {
  return make_error("BAD_REQUEST", std::move(message));
}

}  // namespace vexlo::agent_bridge
