/*
 * Starts and stops the agent bridge and keeps its session file in step with the running server. A
 * start binds a listener, makes a token, writes the file and only then launches the server; a stop
 * withdraws the file, stops the server and detaches the editor host. Both run under server_slot,
 * so they cannot overlap. Ending the program goes further and also closes the thread groups.
 */
#include "vexlo/agent_bridge/lifecycle.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vexlo/agent_bridge/dispatcher.h"
#include "vexlo/agent_bridge/editor_relay.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/time_format.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"
#include "vexlo/core/error_text.h"

namespace vexlo::agent_bridge {
namespace {

constexpr std::uint64_t kSessionFileLimit = 64 * 1024;

void log_unavailable(const Error& error) {
  const std::string line = "Agent bridge unavailable: " + text_of_error(error);
  runtime::record_native_stderr_line(line);
  runtime::write_stderr_line(line);
}

void emit_state(commands::App& app, bool enabled) {
  try {
    app.emit_to(kEditorWindowLabel, kBridgeStateEvent, json::Value{{"enabled", enabled}});
  } catch (...) {
    // A window that is not there hears nothing; the bridge does not care.
  }
}

// One yes is enough, so a setting of false does not overrule the others. The variable must be
// exactly "1"; "true" does not count. lstat does not follow links, so a symbolic link in the
// marker's place does not count either.
bool switched_on(bool enabled_setting, const std::filesystem::path& folder) {
  if (enabled_setting) return true;
  const char* env = std::getenv("VEXLO_AGENT_BRIDGE");
  if (env && std::string_view(env) == "1") return true;
  struct stat facts {};
  return ::lstat((folder / kMarkerFileName).c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

Result<std::string> new_token() {
  std::array<std::uint8_t, 32> bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from filled until it has all 32 bytes, which become 64 hex digits.
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error("IO", std::string("getrandom failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return hex_lower(bytes);
}

// RFC 3339 in UTC with milliseconds and "Z".
std::string started_at_text() {
  std::string text = format_rfc3339_utc_millis(std::chrono::system_clock::now());
  // Swaps a six-character zero offset for "Z": "05.678+00:00" becomes "05.678Z". Text with another
  // ending is left alone.
  if (text.size() > 6 && text.compare(text.size() - 6, 6, "+00:00") == 0) text.replace(text.size() - 6, 6, "Z");
  return text;
}

Status start_locked(commands::App& app, AgentBridge& bridge, const std::filesystem::path& folder,
                    const BridgeLimits& limits) {
  // The handler keeps bare pointers, so the app and the bridge must outlive the server. The
  // bridge's destructor stops the server for that reason.
  AgentBridge* state = &bridge;
  commands::App* handle = &app;
  auto handler = std::make_shared<const RequestHandler>(
      [handle, state](const std::string& method, json::Value params, std::optional<std::uint64_t> timeout_ms) {
        return dispatch_agent_request(*handle, *state, method, std::move(params), timeout_ms);
      });
  // Binding comes before the text is built because the session file must name the port the
  // listener really got.
  VX_ASSIGN_OR_RETURN(fs::UniqueFd listener, bind_loopback_listener());
  VX_ASSIGN_OR_RETURN(std::string token, new_token());
  VX_ASSIGN_OR_RETURN(std::uint16_t port, listener_port(listener.get()));
  const std::string text =
      session_file_text(bridge.app_version(), static_cast<std::uint32_t>(::getpid()), port, started_at_text(), token);
  VX_ASSIGN_OR_RETURN(std::filesystem::path path, write_session_file(folder, text));
  {
    // Recorded before the server starts, so that a failed start can find and remove the file just
    // written. The token is copied here because the original is moved into the server below.
    std::lock_guard lock(bridge.session_lock);
    bridge.session = BridgeSession{path, token};
  }
  auto server = start_bridge_server(std::move(listener), std::move(token), bridge.app_version(), std::move(handler),
                                    limits, BridgeThreads{bridge.connection_threads, bridge.request_threads});
  if (!server.ok()) {
    remove_owned_session_file(bridge);
    return std::move(server).error();
  }
  bridge.server = std::move(server).value();
  bridge.running.store(true);
  return {};
}

// Under the server slot; false when nothing ran.
bool stop_locked(AgentBridge& bridge) {
  // Emptying the slot first makes a repeated stop harmless: the destructor may run after
  // end_agent_bridge and then finds nothing to do.
  std::shared_ptr<BridgeServer> server = std::move(bridge.server);
  bridge.server.reset();
  if (!server) return false;
  {
    // Taking host_lock orders this against attach_editor_host, which reads the flag under the same
    // lock. The detach further down must stay after it, or a host could attach in between and
    // remain.
    std::lock_guard host(bridge.host_lock);
    bridge.running.store(false);
  }
  remove_owned_session_file(bridge);
  stop_bridge_server(*server);
  server.reset();
  detach_editor_host(bridge);
  return true;
}

}  // namespace

AgentBridge::AgentBridge(std::string app_version, std::shared_ptr<EditorServices> services)
    : app_version_(std::move(app_version)), services_(std::move(services)) {}

AgentBridge::~AgentBridge() {
  std::lock_guard slot(server_slot);
  (void)stop_locked(*this);
}

std::shared_ptr<AgentBridge> manage_agent_bridge(AgentBridgeStates& states, std::string app_version,
                                                 std::shared_ptr<EditorServices> services) {
  auto bridge = std::make_shared<AgentBridge>(std::move(app_version), std::move(services));
  // The bridge built first stays the program's.
  if (states.agent_bridge) return states.agent_bridge;
  states.agent_bridge = bridge;
  return bridge;
}

void start_agent_bridge(commands::App& app, AgentBridgeStates& states, bool enabled_setting) {
  start_agent_bridge(app, states, enabled_setting, BridgeLimits{});
}

void start_agent_bridge(commands::App& app, AgentBridgeStates& states, bool enabled_setting,
                        const BridgeLimits& limits) {
  auto bridge = states.agent_bridge;
  if (!bridge) return;
  auto base = local_app_data_dir();
  if (!base.ok()) {
    log_unavailable(base.error());
    return;
  }
  const std::filesystem::path folder = *base / kBridgeFolderName;
  if (switched_on(enabled_setting, folder)) {
    std::unique_lock slot(bridge->server_slot);
    // Already running: nothing is restarted, no state event is sent, and new limits are not
    // applied.
    if (bridge->server) return;
    Status started = start_locked(app, *bridge, folder, limits);
    slot.unlock();
    if (!started.ok()) {
      log_unavailable(started.error());
      return;
    }
    emit_state(app, true);
    return;
  }
  std::unique_lock slot(bridge->server_slot);
  const bool stopped = stop_locked(*bridge);
  slot.unlock();
  if (stopped) emit_state(app, false);
}

// The swap hands the record to a single caller, so concurrent calls do not both act on it. The
// file is deleted only if it still holds this session's token; one that another instance has since
// written over it stays, as does one that cannot be read or parsed.
void remove_owned_session_file(AgentBridge& bridge) {
  std::optional<BridgeSession> session;
  {
    std::lock_guard lock(bridge.session_lock);
    session.swap(bridge.session);
  }
  if (!session) return;
  auto text = fs::read_file_bounded(session->path, kSessionFileLimit);
  if (!text.ok()) return;
  auto parsed = json::parse_value(*text);
  if (!parsed.ok() || !parsed->is_object()) return;
  auto token = parsed->find("token");
  if (token == parsed->end() || !token->is_string() || token->get_ref<const std::string&>() != session->token) return;
  (void)::unlink(session->path.c_str());
}

void end_agent_bridge(AgentBridgeStates& states) {
  auto bridge = states.agent_bridge;
  if (!bridge) return;
  // Done before waiting for server_slot, so a session already on record is withdrawn even while
  // another thread holds the slot.
  remove_owned_session_file(*bridge);
  {
    std::lock_guard slot(bridge->server_slot);
    (void)stop_locked(*bridge);
  }
  {
    // Set under the lock and then announced, so a thread waiting on host_changed cannot miss the
    // change between its test and its sleep.
    std::lock_guard host(bridge->host_lock);
    bridge->ending = true;
    bridge->host_changed.notify_all();
  }
  // stop_locked returns early when no server ran, so this call clears the host and any waiting
  // requests in that case too.
  detach_editor_host(*bridge);
  bridge->connection_threads.close();
  bridge->request_threads.close();
}

}  // namespace vexlo::agent_bridge
