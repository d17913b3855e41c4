// media.import and reels.create: checks, a preflight, the admission of the
// files for the editor window, and the final relay.
#include "methods.h"
#include "vexlo/agent_bridge/editor_relay.h"
#include "vexlo/agent_bridge/param_checks.h"
#include "vexlo/core/text.h"

namespace vexlo::agent_bridge {
namespace {

// Counted by utf8_length in characters, not bytes, so a name of 200 two-byte letters (400 bytes)
// still fits.
constexpr std::size_t kMaxProjectNameCharacters = 200;

json::Value text_array(const std::vector<std::string>& items) {
  json::Value out = json::Value::array();
  for (const std::string& item : items) out.push_back(item);
  return out;
}

// Accepts one folder name, not a path. "." and ".." are refused apart from the character check
// because they contain no forbidden character yet name existing folders.
bool valid_project_name(const json::Value& value) {
  if (!value.is_string()) return false;
  const std::string& name = value.get_ref<const std::string&>();
  const std::size_t length = utf8_length(name);
  if (length < 1 || length > kMaxProjectNameCharacters || name == "." || name == "..") return false;
  // The explicit length 4 keeps the NUL in the set next to slash, colon and backslash; without it
  // the view would end before the NUL.
  return name.find_first_of(std::string_view("/:\\\0", 4)) == std::string::npos;
}

// The size test comes first because size() - 6 would wrap around for a shorter name. "Trip.VEXLO"
// matches, since case is ignored.
bool ends_with_package_extension(const std::string& name) {
  return name.size() >= 6 && equals_ascii_case_insensitive(std::string_view(name).substr(name.size() - 6), ".vexlo");
}

// Preflight, admission, final relay: a preflight that names a replay ends
// the call before anything is admitted.
Result<json::Value> preflight_admit_relay(MethodCall& call, std::string_view preflight_method,
                                          json::Value preflight, std::string_view final_method, json::Value base,
                                          const std::vector<std::string>& paths) {
  // An error from the preflight returns here, so a refused request admits no files.
  VX_ASSIGN_OR_RETURN(json::Value checked,
                      relay_to_editor(call.app, call.bridge, preflight_method, preflight, call.timeout_ms));
  if (auto replayed = replayed_result(checked)) return *replayed;
  VX_ASSIGN_OR_RETURN(AgentMediaAdmission admitted, admit_agent_media(call.bridge, paths));
  // The final request carries the paths as the admission returned them; requestedPaths keeps the
  // caller's list beside them, as the two may differ.
  base["paths"] = text_array(admitted.paths);
  base["resources"] = std::move(admitted.resources);
  base["requestedPaths"] = text_array(paths);
  // The same id went out with the preflight, so both requests name one operation.
  if (call.operation_id) base["operationId"] = *call.operation_id;
  return relay_to_editor(call.app, call.bridge, final_method, base, call.timeout_ms);
}

}  // namespace

Result<json::Value> media_import(MethodCall& call) {
  const json::Value& params = call.params;
  const json::Value* at = nullptr;
  if (auto it = params.find("at"); it != params.end()) {
    // A null is refused too, as it is not an object; leaving the key out is the way to give no
    // position.
    if (!it->is_object()) return bad_request_error("at must be an object");
    at = &*it;
  }
  // The default follows from at: a request with at and no place means "at", one with neither means
  // "append".
  std::string place = at ? "at" : "append";
  if (auto it = params.find("place"); it != params.end()) {
    if (!it->is_string() || (*it != "at" && *it != "none" && *it != "append"))
      return bad_request_error("place must be \"append\", \"none\" or \"at\"");
    place = it->get<std::string>();
  }
  // Both sides must agree. "append" with an at object gives false != true and is refused, and so
  // is "at" without the object.
  if ((place == "at") != (at != nullptr))
    return bad_request_error("place \"at\" needs at: {timeUs, ...}; at is used only with place \"at\"");
  VX_ASSIGN_OR_RETURN(std::vector<std::string> paths, read_media_paths(params));
  json::Value base{{"place", place}};
  if (at) base["at"] = *at;
  // A copy, so that base stays free of paths; preflight_admit_relay fills in the admitted ones
  // later.
  json::Value preflight = base;
  preflight["paths"] = text_array(paths);
  if (call.operation_id) preflight["operationId"] = *call.operation_id;
  return preflight_admit_relay(call, "media.preflight", std::move(preflight), "media.import", std::move(base), paths);
}

Result<json::Value> reels_create(MethodCall& call) {
  const json::Value& params = call.params;
  auto name = params.find("name");
  if (name == params.end() || !valid_project_name(*name)) return bad_request_error("name must be a project folder name");
  VX_ASSIGN_OR_RETURN(std::vector<std::string> paths, read_media_paths(params));
  const std::string& name_text = name->get_ref<const std::string&>();
  // The folder name serves the directory check alone: "Trip" is checked as "Trip.vexlo", while the
  // editor receives the name as the caller wrote it.
  const std::string folder = ends_with_package_extension(name_text) ? name_text : name_text + ".vexlo";
  VX_ASSIGN_OR_RETURN(std::string parent,
                      check_directory_param(params, "parentPath", folder, bridge_protected_roots()));
  json::Value base{{"name", name_text}, {"parentPath", parent}};
  // These options pass through unchecked here for the editor to judge; a null counts as absent and
  // is left out.
  for (const char* key : {"canvas", "fps", "arrangement", "syncByAudio"})
    if (auto it = params.find(key); it != params.end() && !it->is_null()) base[key] = *it;
  json::Value preflight = base;
  preflight["paths"] = text_array(paths);
  if (call.operation_id) preflight["operationId"] = *call.operation_id;
  return preflight_admit_relay(call, "reels.createPreflight", std::move(preflight), "reels.create", std::move(base),
                               paths);
}

}  // namespace vexlo::agent_bridge
