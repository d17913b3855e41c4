// bridge.status and workspace.open.
#include <chrono>
#include <mutex>

#include "methods.h"
#include "vexlo/agent_bridge/editor_relay.h"
#include "vexlo/agent_bridge/param_checks.h"
#include "vexlo/nle/workspace/editor_page.h"
#include "vexlo/core/error_text.h"

namespace vexlo::agent_bridge {
namespace {

constexpr std::uint64_t kDefaultAttachMs = 180000;
// A caller's limit is pulled into the range: 200 ms becomes 1000 and 600000 becomes 180000. With
// no limit given, the default applies.
constexpr std::uint64_t kMinAttachMs = 1000;
constexpr std::uint64_t kMaxAttachMs = 180000;

// The host's counters as they stood before the window was told to open; new_page_attached compares
// later values with them.
struct AttachSnapshot {
  std::uint64_t attach_count;
  std::uint64_t detach_count;
  bool attached;
};

// Only a page that attached after the snapshot, and after a detach later
// than the snapshot when one was attached then, is the new page.
bool new_page_attached(const EditorHost& host, const AttachSnapshot& at) {
  // Say the snapshot has 3 attaches, 2 detaches and a page attached. The old page leaves (3
  // detaches) and the new one attaches as number 4: 4 > 3 and 3 > 2, so it is accepted. A fourth
  // attach while the detach count is still 2 is not.
  return host.info && host.attach_count > at.attach_count &&
         (!at.attached || host.detach_count_at_attach > at.detach_count);
}

Result<json::Value> wait_for_new_page(AgentBridge& bridge, const AttachSnapshot& snapshot,
                                      std::optional<std::uint64_t> timeout_ms) {
  const std::uint64_t bound = timeout_ms ? std::clamp(*timeout_ms, kMinAttachMs, kMaxAttachMs) : kDefaultAttachMs;
  // The steady clock keeps the wait the same length when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound);
  std::unique_lock lock(bridge.host_lock);
  // The wait gives up host_lock while it sleeps, so the host can change, and holds it again
  // whenever the condition is tested.
  const bool attached = bridge.host_changed.wait_until(
      lock, deadline, [&] { return bridge.ending || new_page_attached(bridge.host, snapshot); });
  // A bridge that is ending also satisfies the condition, so it has to be told apart from a real
  // attach here.
  if (!attached || bridge.ending)
    return agent_bridge_error("TIMEOUT", "The editor did not attach to the agent bridge in time");
  // The condition has just seen info set, and the lock is still held while it is copied.
  return *bridge.host.info;
}

Error project_refusal(const Error& e) {
  std::string text = text_of_error(e);
  // Texts starting with NLE_PROJECT_ blame the request; others, such as MEDIA_PACKAGE_UNAVAILABLE,
  // become UNAVAILABLE.
  const bool bad_request = text.size() >= 12 && text.rfind("NLE_PROJECT_", 0) == 0;
  return agent_bridge_error(bad_request ? "BAD_REQUEST" : "UNAVAILABLE", std::move(text));
}

}  // namespace

// Attachment and window are reported separately, because a window can be open before its page has
// attached.
json::Value bridge_status(MethodCall& call) {
  std::optional<json::Value> info = editor_host_info(call.bridge);
  const bool window_open = call.bridge.services().editor_window_open();
  json::Value editor{{"attached", info.has_value()},
                     {"info", info ? *info : json::Value(nullptr)},
                     {"windowOpen", window_open}};
  return json::Value{{"app", {{"version", call.bridge.app_version()}}}, {"editor", std::move(editor)}};
}

Result<json::Value> workspace_open(MethodCall& call) {
  const json::Value& params = call.params;
  std::optional<std::string> project;
  if (params.is_object()) {
    auto it = params.find("projectPath");
    if (it != params.end() && !it->is_null()) {
      if (!it->is_string() || it->get_ref<const std::string&>().size() > kMaxAgentPathBytes ||
          !is_local_disk_path(it->get_ref<const std::string&>()))
        return bad_request_error("projectPath must be an absolute normalized local disk path or null");
      project = it->get<std::string>();
    }
  }
  std::string page;
  const json::Value* mode = nullptr;
  if (params.is_object())
    if (auto it = params.find("mode"); it != params.end() && !it->is_null()) mode = &*it;
  if (mode) {
    if (!mode->is_string() || (*mode != "reels" && *mode != "montage"))
      return bad_request_error("mode must be \"montage\" or \"reels\"");
    // A mode belongs to a blank editor, so it cannot be combined with a project.
    if (project) return bad_request_error("mode applies only to a blank editor (projectPath null)");
    // The mode goes into the address without escaping, as it can be just one of the two words
    // tested above.
    page = std::string(vexlo::nle::workspace::kEditorPage) + "?mode=" + mode->get<std::string>();
  } else {
    page = vexlo::nle::workspace::nle_editor_page_url(project);
  }
  EditorServices& services = call.bridge.services();
  // The present page is asked to get ready for leaving; if it refuses, the call ends with the
  // window as it was. With no attached page or no window there is nobody to ask.
  if (editor_host_info(call.bridge) && services.editor_window_open()) {
    VX_TRY(
        relay_to_editor(call.app, call.bridge, "workspace.prepareNavigation", json::Value::object(), call.timeout_ms));
  }
  if (project)
    if (Status checked = services.check_project(*project); !checked.ok()) return project_refusal(checked.error());
  AttachSnapshot snapshot{};
  {
    // Taken before the window opens: a page that attached quickly would otherwise be in the
    // snapshot already, and the wait would run to its time limit. The block ends the lock before
    // open_workspace, and wait_for_new_page takes it again.
    std::lock_guard lock(call.bridge.host_lock);
    snapshot = {call.bridge.host.attach_count, call.bridge.host.detach_count, call.bridge.host.info.has_value()};
  }
  if (Status opened = services.open_workspace(page, project); !opened.ok()) {
    const Error& e = opened.error();
    return agent_bridge_error("INTERNAL", text_of_error(e));
  }
  return wait_for_new_page(call.bridge, snapshot, call.timeout_ms);
}

}  // namespace vexlo::agent_bridge
