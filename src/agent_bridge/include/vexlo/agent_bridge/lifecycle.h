#pragma once
// Whether the bridge runs, and its start and stop. The bridge runs when the
// setting `agentBridgeEnabled` is on, or VEXLO_AGENT_BRIDGE is exactly "1",
// or a regular file "enabled" lies in its folder
// ($XDG_DATA_HOME/vexlo/agent-bridge). A running bridge publishes its port
// and token in "session.json" there (0600 in a 0700 folder).

#include <filesystem>
#include <memory>
#include <string>

#include "vexlo/agent_bridge/agent_bridge_states.h"
#include "vexlo/agent_bridge/bridge_server.h"
#include "vexlo/agent_bridge/bridge_state.h"
#include "vexlo/commands/app.h"

namespace vexlo::agent_bridge {

inline constexpr const char* kBridgeFolderName = "agent-bridge";
inline constexpr const char* kSessionFileName = "session.json";
inline constexpr const char* kMarkerFileName = "enabled";

// Registers the bridge's state with the editor's services.
std::shared_ptr<AgentBridge> manage_agent_bridge(AgentBridgeStates& states, std::string app_version,
                                                 std::shared_ptr<EditorServices> services);

// Brings the bridge in line with the setting; failures are logged
// ("Agent bridge unavailable: ...") and never returned.
void start_agent_bridge(commands::App& app, AgentBridgeStates& states, bool enabled_setting);
// The same with the server's limits given (tests shorten the hello time).
void start_agent_bridge(commands::App& app, AgentBridgeStates& states, bool enabled_setting,
                        const BridgeLimits& limits);

// Deletes this run's session file, when it still carries this run's token.
void remove_owned_session_file(AgentBridge& bridge);

// The program's end: the session file goes, the server stops, waits give
// up, and every bridge thread is joined.
void end_agent_bridge(AgentBridgeStates& states);

// The session file's contents: six keys, two-space indent, no final line feed.
std::string session_file_text(const std::string& app_version, std::uint32_t pid, std::uint16_t port,
                              const std::string& started_at, const std::string& token);

// Writes "session.json" into the bridge folder through "session.json.tmp-<pid>"
// created 0600 with O_EXCL; the folder is made 0700 and refused when it is a
// link or belongs to another user.
Result<std::filesystem::path> write_session_file(const std::filesystem::path& folder, const std::string& text);

}  // namespace vexlo::agent_bridge
