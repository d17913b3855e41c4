/*
 * Routes one agent request by its method name. Two names go straight to their handlers, the names
 * in a table first pass a shared check of shape, keys and operation id, and any other name is
 * relayed to the open editor with its parameters as they came. A separate helper picks an earlier
 * result out of a preflight reply.
 */
#include "vexlo/agent_bridge/dispatcher.h"

#include <algorithm>
#include <initializer_list>

#include "methods.h"
#include "vexlo/agent_bridge/editor_relay.h"
#include "vexlo/agent_bridge/param_checks.h"

namespace vexlo::agent_bridge {
namespace {

constexpr std::size_t kUnknownKeyCharacters = 64;

using Method = Result<json::Value> (*)(MethodCall&);

struct NativeMethod {
  std::string_view name;
  Method run;
  std::initializer_list<std::string_view> keys;
};

// A row's keys are the complete set a caller may send: a parameter that its method starts to read
// must be added here too, or requests using it are refused.
const NativeMethod kChecked[] = {
    {"media.import", &media_import, {"at", "operationId", "paths", "place"}},
    {"reels.create",
     &reels_create,
     {"arrangement", "canvas", "fps", "name", "operationId", "parentPath", "paths", "syncByAudio"}},
    {"export.start",
     &export_start,
     {"format", "fps", "operationId", "outputPath", "overwrite", "pipeline", "quality", "resolution", "width"}},
    {"reels.exportMoments", &reels_export_moments, {"directory", "momentIds", "operationId", "pipeline", "quality"}},
};

// Keys are examined in ascending order, before any value is looked at.
Status check_known_keys(const json::Value& params, std::initializer_list<std::string_view> keys) {
  for (auto it = params.begin(); it != params.end(); ++it)
    if (std::find(keys.begin(), keys.end(), it.key()) == keys.end())
      return bad_request_error("Unknown parameter: " + utf8_prefix(it.key(), kUnknownKeyCharacters));
  return {};
}

// The object test comes first because the key scan and the id read work on an object's members.
// The method then finds call.operation_id already filled in.
Result<json::Value> run_checked(const NativeMethod& method, MethodCall& call) {
  if (!call.params.is_object()) return bad_request_error("params must be an object");
  VX_TRY(check_known_keys(call.params, method.keys));
  VX_ASSIGN_OR_RETURN(call.operation_id, read_operation_id(call.params));
  return method.run(call);
}

}  // namespace

// A key present with a null value still counts as a replay, unlike an absent key, which gives
// nullopt.
std::optional<json::Value> replayed_result(const json::Value& preflight) {
  if (!preflight.is_object()) return std::nullopt;
  auto it = preflight.find("replayed");
  if (it == preflight.end()) return std::nullopt;
  return *it;
}

Result<json::Value> dispatch_agent_request(commands::App& app, AgentBridge& bridge, const std::string& method,
                                           json::Value params, std::optional<std::uint64_t> timeout_ms) {
  MethodCall call{app, bridge, std::move(params), timeout_ms, std::nullopt};
  if (method == "bridge.status") return bridge_status(call);
  if (method == "workspace.open") return workspace_open(call);
  for (const NativeMethod& native : kChecked)
    if (method == native.name) return run_checked(native, call);
  return relay_to_open_editor(app, bridge, method, call.params, timeout_ms);
}

}  // namespace vexlo::agent_bridge
