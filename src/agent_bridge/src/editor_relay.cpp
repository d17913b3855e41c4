/*
 * Carries agent requests to the editor window and matches its replies to the waiting callers. A
 * relay files a channel under a new request id, emits an event and sleeps on the channel until a
 * reply, a detach or the deadline ends the wait. Host state sits behind host_lock and the map of
 * waiting requests behind pending_lock; code needing both takes host_lock first. Media admission
 * and the host's attach bookkeeping are handled here as well.
 */
#include "vexlo/agent_bridge/editor_relay.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "vexlo/core/app_paths.h"
#include "vexlo/media/export_destination.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/core/error_text.h"

namespace vexlo::agent_bridge {

// One value at most; sending never blocks, and a value sent before the
// relay waits stays until it is read.
struct ReplyChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Result<json::Value>> value;
  bool closed = false;

  // The first outcome wins: a second send, or one after close, is dropped. Sending also closes, so
  // the waiter tests closed alone and then looks at value to tell a reply from a bare close.
  void send(Result<json::Value> reply) {
    std::lock_guard lock(mutex);
    if (!value && !closed) value = std::move(reply);
    closed = true;
    ready.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    ready.notify_all();
  }
};

namespace {

constexpr std::uint64_t kDefaultRelayMs = 30000;
constexpr std::uint64_t kMinRelayMs = 1000;
constexpr std::uint64_t kMaxRelayMs = 600000;

Error detached_error() {
  return agent_bridge_error("EDITOR_DETACHED", "The editor detached while the request was pending");
}
Error malformed_error() { return agent_bridge_error("INTERNAL", "Malformed editor host response"); }

// A success without "result" counts as null, so {"ok": true} yields null. A failure must bring a
// non-empty string code, while a missing or non-string message becomes empty text.
Result<json::Value> editor_reply_of(const json::Value& reply) {
  if (!reply.is_object()) return malformed_error();
  auto ok = reply.find("ok");
  if (ok == reply.end() || !ok->is_boolean()) return malformed_error();
  if (ok->get<bool>()) {
    auto result = reply.find("result");
    return result == reply.end() ? json::Value(nullptr) : *result;
  }
  auto error = reply.find("error");
  if (error == reply.end() || !error->is_object()) return malformed_error();
  auto code = error->find("code");
  if (code == error->end() || !code->is_string() || code->get_ref<const std::string&>().empty())
    return malformed_error();
  auto message = error->find("message");
  return agent_bridge_error(code->get<std::string>(),
                            message != error->end() && message->is_string() ? message->get<std::string>() : "");
}

// Admission refusals reach the agent only when they hold nothing but plain
// words: a text naming a path or a file stays inside the program.
bool plain_detail(std::string_view text) {
  // A dot, slash or hyphen is enough to fail: "too large (4 GB)" passes, "clip.mp4" does not.
  if (text.size() > 200) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
           c == ':' || c == '(' || c == ')';
  });
}

}  // namespace

// The bounds apply only to a given value: 0 becomes 1000 and 5000000 becomes 600000, while no
// value means 30000.
std::uint64_t effective_relay_timeout(std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms) return kDefaultRelayMs;
  return std::clamp(*timeout_ms, kMinRelayMs, kMaxRelayMs);
}

Result<json::Value> relay_to_editor(commands::App& app, AgentBridge& bridge, std::string_view method,
                                    const json::Value& params, std::optional<std::uint64_t> timeout_ms) {
  const std::uint64_t limit = effective_relay_timeout(timeout_ms);
  auto channel = std::make_shared<ReplyChannel>();
  std::string request_id;
  {
    // Host check and registration happen under both locks, which detach_editor_host also holds
    // together. A request is therefore either refused here or already in the map when a detach
    // drains it; with a gap between the two steps it could be missed and wait out its whole limit.
    std::lock_guard host(bridge.host_lock);
    if (!bridge.host.info) return agent_bridge_error("EDITOR_NOT_READY", "The editor host is not attached");
    request_id = "agent-" + std::to_string(bridge.next_request_number.fetch_add(1) + 1);
    std::lock_guard pending(bridge.pending_lock);
    bridge.pending_requests.emplace(request_id, channel);
  }
  try {
    // The channel is registered before the event goes out, so a reply arriving before the wait
    // begins still finds its entry and is kept in the channel.
    app.emit_to(kEditorWindowLabel, kAgentRequestEvent,
                json::Value{{"method", std::string(method)}, {"params", params}, {"requestId", request_id}});
  } catch (const std::exception& e) {
    forget_pending_request(bridge, request_id);
    return agent_bridge_error("INTERNAL", e.what());
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  std::unique_lock lock(channel->mutex);
  if (!channel->ready.wait_until(lock, deadline, [&] { return channel->closed; })) {
    // forget_pending_request closes the channel, which locks this same non-recursive mutex;
    // calling it with the lock held would deadlock.
    lock.unlock();
    forget_pending_request(bridge, request_id);
    return agent_bridge_error("TIMEOUT", "The editor did not reply within " + std::to_string(limit) + " ms");
  }
  if (!channel->value) return detached_error();
  return std::move(*channel->value);
}

Result<json::Value> relay_to_open_editor(commands::App& app, AgentBridge& bridge, std::string_view method,
                                         const json::Value& params, std::optional<std::uint64_t> timeout_ms) {
  if (!bridge.services().editor_window_open())
    return agent_bridge_error("EDITOR_NOT_READY", "The NLE editor window is not open");
  return relay_to_editor(app, bridge, method, params, timeout_ms);
}

// Removing the entry under the lock lets an id be answered once; a late or repeated reply finds
// nothing and is ignored. A malformed reply uses up the request too, and the waiter gets the
// INTERNAL error.
void deliver_editor_reply(AgentBridge& bridge, const std::string& request_id, const json::Value& reply) {
  std::lock_guard pending(bridge.pending_lock);
  auto it = bridge.pending_requests.find(request_id);
  if (it == bridge.pending_requests.end()) return;
  std::shared_ptr<ReplyChannel> channel = std::move(it->second);
  bridge.pending_requests.erase(it);
  channel->send(editor_reply_of(reply));
}

void forget_pending_request(AgentBridge& bridge, const std::string& request_id) {
  std::shared_ptr<ReplyChannel> channel;
  {
    std::lock_guard pending(bridge.pending_lock);
    auto it = bridge.pending_requests.find(request_id);
    if (it == bridge.pending_requests.end()) return;
    channel = std::move(it->second);
    bridge.pending_requests.erase(it);
  }
  channel->close();
}

void detach_editor_host(AgentBridge& bridge) {
  // The whole map is swapped out under the locks and the waiters are woken after both are
  // released.
  std::unordered_map<std::string, std::shared_ptr<ReplyChannel>> drained;
  {
    std::lock_guard host(bridge.host_lock);
    if (bridge.host.info) {
      bridge.host.info.reset();
      ++bridge.host.detach_count;
    }
    std::lock_guard pending(bridge.pending_lock);
    drained.swap(bridge.pending_requests);
  }
  for (auto& [id, channel] : drained) channel->send(detached_error());
}

bool attach_editor_host(AgentBridge& bridge, json::Value info) {
  std::lock_guard host(bridge.host_lock);
  // Read under host_lock because stop_locked clears the flag under it. An attach that gets in
  // first is undone by the detach that ends the stop, and a later one sees false, so no host stays
  // attached to a stopped bridge.
  const bool running = bridge.running.load();
  if (!running) return false;
  bridge.host.info = std::move(info);
  ++bridge.host.attach_count;
  // Keeping the count as of this attach lets a reader tell whether a detach has happened since:
  // the two numbers then differ.
  bridge.host.detach_count_at_attach = bridge.host.detach_count;
  bridge.host_changed.notify_all();
  return true;
}

std::optional<json::Value> editor_host_info(AgentBridge& bridge) {
  std::lock_guard host(bridge.host_lock);
  return bridge.host.info;
}

Result<AgentMediaAdmission> admit_agent_media(AgentBridge& bridge, const std::vector<std::string>& paths) {
  if (!bridge.services().editor_window_open())
    return agent_bridge_error("EDITOR_NOT_READY", "The NLE editor window is not open");
  auto admitted = bridge.services().admit_media(paths);
  if (!admitted.ok()) {
    const Error& e = admitted.error();
    const std::string text = text_of_error(e);
    return agent_bridge_error("UNAVAILABLE",
                              plain_detail(text) ? "Media admission failed: " + text : "Media admission failed");
  }
  // Both lists are filled in the same pass, so paths[i] and resources[i] describe the same item.
  AgentMediaAdmission out;
  out.resources = json::Value::array();
  for (const media::AdmittedMediaPath& item : *admitted) {
    out.paths.push_back(item.path);
    out.resources.push_back(json::Value{{"path", item.path}, {"resourceUrl", item.resource_url}});
  }
  return out;
}

std::vector<std::string> bridge_protected_roots() { return media::protected_export_roots(); }

}  // namespace vexlo::agent_bridge
