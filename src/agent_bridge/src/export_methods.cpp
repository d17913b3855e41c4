// export.start and reels.exportMoments: the destination is vetted before
// the page is asked to write anything.
#include "methods.h"
#include "vexlo/agent_bridge/editor_relay.h"
#include "vexlo/agent_bridge/param_checks.h"
#include "vexlo/core/text.h"
#include "vexlo/media/export_destination.h"

namespace vexlo::agent_bridge {
namespace {

constexpr const char* kMomentFileName = "vexlo-moment.mp4";

Error token(const char* text) { return bad_request_error(text); }

// Checks 3 to 10 of the destination, in order, by the one vetting every
// export road shares; its tokens are the whole message.
Result<media::VettedExportDestination> vet_destination(const json::Value& params, const std::string& format) {
  auto it = params.find("outputPath");
  if (it == params.end() || !it->is_string()) return bad_request_error(media::kExportPathForm);
  auto vetted = media::vet_export_destination(it->get_ref<const std::string&>(), format, bridge_protected_roots());
  if (!vetted.ok()) return bad_request_error(vetted.error().message);
  return vetted;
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
  VX_ASSIGN_OR_RETURN(media::VettedExportDestination destination, vet_destination(params, format));
  json::Value forwarded = params;
  forwarded["outputPath"] = destination.output;
  forwarded["overwrite"] = overwrite;
  if (auto it = forwarded.find("operationId"); it != forwarded.end() && it->is_null()) forwarded.erase(it);
  VX_ASSIGN_OR_RETURN(json::Value checked,
                      relay_to_open_editor(call.app, call.bridge, "export.preflight", forwarded, call.timeout_ms));
  if (auto replayed = replayed_result(checked)) return *replayed;
  if (destination.exists && !overwrite) return token("EXPORT_DESTINATION_EXISTS");
  // The editor's page writes only where its window was given: this vetted
  // destination is given to it as the agent asked, replacing a file there
  // only with overwrite.
  call.bridge.services().give_export_destination(
      {destination.output, false, overwrite ? media::ExportReplace::Always : media::ExportReplace::Never});
  return relay_to_open_editor(call.app, call.bridge, "export.start", forwarded, call.timeout_ms);
}

Result<json::Value> reels_export_moments(MethodCall& call) {
  VX_ASSIGN_OR_RETURN(std::string directory,
                      check_directory_param(call.params, "directory", kMomentFileName, bridge_protected_roots()));
  json::Value forwarded = call.params;
  forwarded["directory"] = directory;
  // The moments are written into this folder, each replacing one of its name.
  call.bridge.services().give_export_destination({directory, true, media::ExportReplace::Always});
  return relay_to_open_editor(call.app, call.bridge, "reels.exportMoments", forwarded, call.timeout_ms);
}

}  // namespace vexlo::agent_bridge
