// export.start and reels.exportMoments: the destination is vetted before
// the page is asked to write anything.
#include <sys/stat.h>

#include <cerrno>

#include "methods.h"
#include "vexlo/agent_bridge/editor_relay.h"
#include "vexlo/agent_bridge/param_checks.h"
#include "vexlo/core/text.h"
#include "vexlo/media/media_paths.h"

namespace vexlo::agent_bridge {
namespace {

constexpr const char* kMomentFileName = "vexlo-moment.mp4";

Error token(const char* text) { return bad_request_error(text); }

struct Destination {
  std::string output;  // the given path rebuilt
  bool exists = false;
};

// Checks 3 to 10 of the destination, in order.
Result<Destination> vet_destination(const json::Value& params, const std::string& format) {
  const Error form = bad_request_error("outputPath must be an absolute normalized local disk path");
  auto it = params.find("outputPath");
  if (it == params.end() || !it->is_string() || it->get_ref<const std::string&>().size() > kMaxAgentPathBytes ||
      !is_local_disk_path(it->get_ref<const std::string&>()))
    return form;
  const std::string output = rebuilt_path(it->get_ref<const std::string&>());
  const std::size_t slash = output.rfind('/');
  const std::string leaf = output.substr(slash + 1);
  const std::size_t dot = leaf.rfind('.');
  if (dot == std::string::npos || dot == 0 || ascii_lower(leaf.substr(dot + 1)) != format)
    return token("EXPORT_FORMAT_MISMATCH");
  if (leaf.empty()) return form;
  const std::string parent = slash == 0 ? "/" : output.substr(0, slash);
  if (!is_directory(parent)) return token("EXPORT_PARENT_MISSING");
  std::optional<std::string> resolved = final_path(parent);
  if (!resolved) return token("EXPORT_PARENT_MISSING");
  if (!is_local_disk_path(*resolved) || !on_local_file_system(*resolved)) return token("EXPORT_DESTINATION_NOT_LOCAL");
  if (is_inside_package(parent) || is_inside_package(*resolved)) return token("EXPORT_DESTINATION_IN_PACKAGE");
  const std::string destination = media::join_media_path(*resolved, leaf);
  if (media::media_path_overlaps_any(destination, bridge_protected_roots())) return token("EXPORT_DESTINATION_PROTECTED");
  Destination out{output, false};
  struct stat facts {};
  if (::lstat(destination.c_str(), &facts) == 0) {
    if (S_ISDIR(facts.st_mode)) return token("EXPORT_DESTINATION_IS_DIRECTORY");
    out.exists = true;
  } else if (errno != ENOENT) {
    return token("EXPORT_DESTINATION_UNAVAILABLE");
  }
  return out;
}

}  // namespace

Result<json::Value> export_start(MethodCall& call) {
  const json::Value& params = call.params;
  bool overwrite = false;
  if (auto it = params.find("overwrite"); it != params.end() && !it->is_null()) {
    if (!it->is_boolean()) return bad_request_error("overwrite must be a boolean");
    overwrite = it->get<bool>();
  }
  std::string format = "mp4";
  if (auto it = params.find("format"); it != params.end() && !it->is_null()) {
    if (!it->is_string() || (*it != "mp4" && *it != "gif")) return bad_request_error("format must be \"mp4\" or \"gif\"");
    format = it->get<std::string>();
  }
  VX_ASSIGN_OR_RETURN(Destination destination, vet_destination(params, format));
  json::Value forwarded = params;
  forwarded["outputPath"] = destination.output;
  forwarded["overwrite"] = overwrite;
  if (auto it = forwarded.find("operationId"); it != forwarded.end() && it->is_null()) forwarded.erase(it);
  VX_ASSIGN_OR_RETURN(json::Value checked,
                      relay_to_open_editor(call.app, call.bridge, "export.preflight", forwarded, call.timeout_ms));
  if (auto replayed = replayed_result(checked)) return *replayed;
  if (destination.exists && !overwrite) return token("EXPORT_DESTINATION_EXISTS");
  return relay_to_open_editor(call.app, call.bridge, "export.start", forwarded, call.timeout_ms);
}

Result<json::Value> reels_export_moments(MethodCall& call) {
  VX_ASSIGN_OR_RETURN(std::string directory,
                      check_directory_param(call.params, "directory", kMomentFileName, bridge_protected_roots()));
  json::Value forwarded = call.params;
  forwarded["directory"] = directory;
  return relay_to_open_editor(call.app, call.bridge, "reels.exportMoments", forwarded, call.timeout_ms);
}

}  // namespace vexlo::agent_bridge
