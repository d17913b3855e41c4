#pragma once
// The agent bridge's shared state, one per application (a managed state):
// the editor page's attachment, the requests relayed to it, the session of
// the running server and the server itself.
//
// Lock order: the server slot, then `host_lock`, then `pending_lock` (never
// the reverse); the session lock and a server's connection table are taken
// alone. `running` is set once a started server is stored and cleared under
// `host_lock` when its stop begins.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "vexlo/agent_bridge/editor_services.h"
#include "vexlo/commands/program_states.h"
#include "vexlo/core/json.h"
#include "vexlo/core/thread_group.h"

namespace vexlo::agent_bridge {

struct ReplyChannel;
struct BridgeServer;

struct EditorHost {
  std::optional<json::Value> info;  // present exactly while a page is attached
  std::uint64_t attach_count = 0;
  std::uint64_t detach_count = 0;
  std::uint64_t detach_count_at_attach = 0;
};

struct BridgeSession {
  std::filesystem::path path;
  std::string token;
};

class AgentBridge {
 public:
  AgentBridge(std::string app_version, std::shared_ptr<EditorServices> services);
  ~AgentBridge();
  AgentBridge(const AgentBridge&) = delete;
  AgentBridge& operator=(const AgentBridge&) = delete;

  const std::string& app_version() const { return app_version_; }
  EditorServices& services() const { return *services_; }

  std::mutex host_lock;
  EditorHost host;                       // under host_lock
  std::condition_variable host_changed;  // woken by every accepted attach (and the program's end)
  bool ending = false;                   // under host_lock: the program ends, waits give up

  std::mutex pending_lock;
  std::unordered_map<std::string, std::shared_ptr<ReplyChannel>> pending_requests;  // under pending_lock
  std::atomic<std::uint64_t> next_request_number{0};

  std::mutex session_lock;
  std::optional<BridgeSession> session;  // under session_lock

  std::mutex server_slot;
  std::shared_ptr<BridgeServer> server;  // under server_slot
  std::atomic<bool> running{false};

  // The connection and request threads of every server of this run, joined
  // when the program ends (end_agent_bridge).
  ThreadGroup connection_threads{"agent-bridge-connection"};
  ThreadGroup request_threads{"agent-bridge-request"};

 private:
  std::string app_version_;
  std::shared_ptr<EditorServices> services_;
};

}  // namespace vexlo::agent_bridge

namespace vexlo::commands {
template <>
inline constexpr std::string_view managed_state_key<agent_bridge::AgentBridge> = "bridge";
}  // namespace vexlo::commands
