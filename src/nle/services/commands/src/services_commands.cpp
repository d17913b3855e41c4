/*
 * Connects the editor page to the preview report, caption adoption and asset probe services. Each
 * handler turns a service's result into a JSON reply or its failure into a rejection, and the
 * registration at the end binds it to a command name.
 */
#include "vexlo/nle/services/services_commands.h"

#include "vexlo/media/media_types.h"
#include "vexlo/nle/jobs/asset_probe.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/services/caption_adoption.h"
#include "vexlo/nle/services/log_folders.h"
#include "vexlo/nle/services/preview_reports.h"
#include "vexlo/update_safety/editor_update_gates.h"

namespace vexlo::nle {
namespace {

using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

Result<Reply> text_reply(const std::string& text) { return Reply::json_text(json::quote(text)); }

Result<Reply> save_preview_diagnostics(std::string report) {
  // The size is refused before the log folder is even looked for.
  if (Status size = check_preview_report_size(report); !size.ok()) return rejection(size.error().message);
  auto logs = app_log_dir();
  if (!logs.ok()) return rejection(logs.error().message);
  auto saved = save_preview_report(*logs / "preview", report);
  if (!saved.ok()) return rejection(saved.error().message);
  return text_reply(media::path_text(saved->string()));
}

// Held as a standalone operation, so an update preparation can wait until
// no probe runs; an unreadable file is the offline record, not an error.
Result<Reply> probe_asset(update_safety::StandaloneGate& gate, std::string path) {
  // The guard lives until the reply has been built, so the operation covers the probe itself and
  // the writing out of its record.
  auto guard = gate.begin_nle_standalone_operation();
  if (!guard.ok()) return rejection(text_of_error(guard.error()));
  return Reply::json_text(serialize_asset_probe(probe_media_asset(path)));
}

// The path is normalised once and that form is used for both adoption and admission, so the two
// agree on the package. Admission takes the calling window's label and comes last: a failed
// adoption admits nothing.
Result<Reply> adopt_captions(const commands::Window& window, media::PackageMediaApprovals& approvals,
                             media::LocalMediaRegistry& registry, std::string project_path, std::string path) {
  auto package = normalize_nle_package_path(project_path);
  if (!package.ok()) return rejection(package.error().message);
  auto adopted = adopt_generated_captions(package->string(), path);
  if (!adopted.ok()) return rejection(adopted.error().message);
  auto admitted = admit_adopted_captions(approvals, registry, window.label, package->string(), std::move(*adopted));
  // Rejects with the error's code, where the two steps before it reject with the message.
  if (!admitted.ok()) return rejection(admitted.error().code);
  return Reply::json_text(serialize_adopted_captions(*admitted));
}

}  // namespace

void manage_nle_services_states(commands::App& app) {
  app.states().manage(std::make_shared<update_safety::StandaloneGate>());
}

void register_nle_services_commands(commands::CommandTable& table) {
  table.add("nle_save_preview_diagnostics", Mode::Blocking, args("report"), &save_preview_diagnostics);
  // The names follow the order of the handler's text parameters. Both are strings, so swapping
  // them would still compile but exchange the package and the caption file.
  table.add("nle_adopt_generated_captions", Mode::Blocking, args("projectPath", "path"), &adopt_captions);
  table.add("nle_probe_asset", Mode::Blocking, args("path"), &probe_asset)
      .join_prefix("Caption preparation worker: ");
}

}  // namespace vexlo::nle
