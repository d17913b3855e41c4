#pragma once
// The bridge's loopback server: an accept thread, one thread per connection
// (at most four) that checks the agent's hello and reads its requests, and
// one thread per admitted request (at most 32 per connection and 64 per
// server) that runs the request handler and writes its reply.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::agent_bridge {

struct BridgeServer;

inline constexpr std::uint32_t kMaxBridgeConnections = 4;
inline constexpr std::uint32_t kMaxConnectionInFlight = 32;

// Runs one request (method, params object, timeoutMs); shared by every
// thread of a server and called concurrently.
using RequestHandler =
    std::function<Result<json::Value>(const std::string& method, json::Value params, std::optional<std::uint64_t>)>;

struct BridgeLimits {
  std::uint32_t max_server_in_flight = 64;
  std::chrono::milliseconds hello_time{10000};
  // Makes the request threads; tests stand in one that fails.
  ThreadGroup::Starter request_starter;
};

// Where a server's threads live: owned by the caller, which outlives the
// server and joins them.
struct BridgeThreads {
  ThreadGroup& connections;
  ThreadGroup& requests;
};

// A TCP listener on 127.0.0.1 with a port the system chooses.
Result<fs::UniqueFd> bind_loopback_listener();
Result<std::uint16_t> listener_port(int listener);

// Takes the bound listener and starts the accept thread.
Result<std::shared_ptr<BridgeServer>> start_bridge_server(fs::UniqueFd listener, std::string token,
                                                          std::string app_version,
                                                          std::shared_ptr<const RequestHandler> handler,
                                                          BridgeLimits limits, BridgeThreads threads);

std::uint16_t bridge_server_port(const BridgeServer& server);

// Ends the accept thread (joined) and shuts every open connection down, so
// each connection thread ends at its next read. Running requests finish by
// themselves; their replies are lost with their connections.
void stop_bridge_server(BridgeServer& server);

}  // namespace vexlo::agent_bridge
