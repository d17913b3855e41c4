#pragma once
// The bridge's errors: every failure that reaches an agent is the program's
// own `Error`, a code and a message.

#include <string>

#include "vexlo/core/result.h"

namespace vexlo::agent_bridge {

inline Error agent_bridge_error(std::string code, std::string message) {
  return make_error(std::move(code), std::move(message));
}
inline Error bad_request_error(std::string message) {
  return make_error("BAD_REQUEST", std::move(message));
}

}  // namespace vexlo::agent_bridge
