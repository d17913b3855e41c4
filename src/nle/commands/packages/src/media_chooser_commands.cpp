// `nle_choose_media_paths` and the two consolidation commands.
#include "vexlo/commands/table.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/package_admission.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/nle/packages/consolidation.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/packages/editor_media_admission.h"
#include "vexlo/nle/packages/media_chooser.h"
#include "vexlo/nle/commands/package_commands.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/packages/package_lease.h"
#include "vexlo/nle/reels/project_document.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/nle/packages/packages_states.h"
#include "vexlo/media/media_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::nle::editor_commands {

using vexlo::nle::packages::ConsolidatedAsset;
using vexlo::nle::packages::ConsolidationContext;
using vexlo::nle::packages::MediaResource;
using vexlo::nle::packages::NlePackagesStates;
using vexlo::nle::packages::admit_bound_media_paths;
using vexlo::nle::packages::consolidate_document_assets;
using vexlo::nle::packages::consolidate_package_asset;
using vexlo::nle::packages::kMediaDialogExtensions;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::read_window_project_document;
using vexlo::nle::packages::serialize_consolidated_assets;
using vexlo::nle::packages::serialize_media_resource;
using vexlo::nle::packages::validate_nle_document;
using vexlo::nle::packages::with_package_lease;
using vexlo::nle::packages::choose_media_files;

// Takes the language from the settings service when the states hold one, and otherwise from what
// the "system" preference resolves to, so a chooser can be labelled without settings. The relink
// command calls it for its own chooser too.
Language chooser_language(settings::SettingsStates& settings_states) {
  auto state = settings_states.settings;
  return state ? state->language() : resolve_interface_language("system");
}

namespace {

namespace us = update_safety;
using commands::Reply;

// The window is bound as media owner before the dialog goes up, and the chosen paths are admitted
// under that same binding. However long the user takes, admission is judged by the binding from
// before the question, not by one looked up afterwards. A failed binding returns before a dialog
// is shown.
Result<Reply> choose_media_paths(commands::App& app, NlePackagesStates& packages_states, settings::SettingsStates& settings_states,
                                 const commands::Window& window, us::UpdateSafety& safety,
                                 media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry) {
  return with_package_lease<Reply>(safety, [&]() -> Result<Reply> {
    VX_ASSIGN_OR_RETURN(media::PackageMediaBinding binding,
                        media::bind_package_media_owner(approvals, registry, window.label));
    const std::vector<std::string> paths = choose_media_files(app, packages_states, chooser_language(settings_states), kMediaDialogExtensions, true);
    // Choosing nothing is a success with an empty array, not an error, and the admission is
    // skipped.
    if (paths.empty()) return Reply::json_text("[]");
    VX_ASSIGN_OR_RETURN(std::vector<media::AdmittedMediaPath> admitted,
                        admit_bound_media_paths(approvals, registry, binding, paths));
    return Reply::json(media::admitted_media_json(admitted));
  });
}

// A Reels package's document as the reels room reads it.
Status read_reels_package(const std::filesystem::path& package) {
  // Keeps two failures apart: an error while reading passes through as it came, and a read that
  // succeeds but finds no project becomes NLE_REELS_PROJECT. The parsed value is dropped, since
  // both consolidation commands pass this function on as a check that yields only a status.
  VX_ASSIGN_OR_RETURN(std::optional<json::Value> project, nle::reels::read_reels_project(package));
  if (!project) return make_error("NLE_REELS_PROJECT", "Reels project not found");
  return {};
}

// Copies one asset for the window's project. The path from the page is first normalized and then
// put through read_window_project_document with the window's label; the consolidation works on the
// `bound` string that comes back, never on the raw `project_path`.
Result<Reply> consolidate_asset(const commands::Window& window, us::UpdateSafety& safety,
                                media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                                const std::string& project_path, const std::string& asset_path,
                                const std::string& fingerprint) {
  return with_package_lease<Reply>(safety, [&]() -> Result<Reply> {
    VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(project_path));
    VX_ASSIGN_OR_RETURN(std::string bound,
                        read_window_project_document(approvals, window.label, package, &read_reels_package));
    const ConsolidationContext context{approvals, registry, window.label};
    VX_ASSIGN_OR_RETURN(MediaResource copy,
                        consolidate_package_asset(context, bound, asset_path, fingerprint, std::nullopt));
    return Reply::json_text(serialize_media_resource(copy));
  });
}

// Does for a whole document what consolidate_asset does for one asset, through the same path and
// window checks. The document is the one the caller sent, so it is validated first, before the
// path is looked at, and a malformed one is refused there.
Result<Reply> consolidate_project(const commands::Window& window, us::UpdateSafety& safety,
                                  media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                                  const std::string& project_path, const json::Value& document) {
  return with_package_lease<Reply>(safety, [&]() -> Result<Reply> {
    VX_TRY(validate_nle_document(document));
    VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(project_path));
    VX_ASSIGN_OR_RETURN(std::string bound,
                        read_window_project_document(approvals, window.label, package, &read_reels_package));
    const ConsolidationContext context{approvals, registry, window.label};
    VX_ASSIGN_OR_RETURN(std::vector<ConsolidatedAsset> copies, consolidate_document_assets(context, bound, document));
    return Reply::json_text(serialize_consolidated_assets(copies));
  });
}

}  // namespace

// The names in args follow the order of the handler's last parameters: "projectPath", "assetPath",
// "fingerprint" feed project_path, asset_path and fingerprint. Reordering one side alone would mix
// up the two neighbouring strings without a compile error.
void register_nle_media_dialog_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NlePackagesStates& packages_states, settings::SettingsStates& settings_states) {
  auto rows = table.with(media_states, safety_states, packages_states, settings_states);
  // The chooser waits for its answer through the application's main loop, so the row is Blocking;
  // a handler that waited on that loop itself would hold up the dialog it waits for.
  rows.add("nle_choose_media_paths", commands::Mode::Blocking, commands::args(), &choose_media_paths)
      .join_prefix("NLE_WORKER: ");
  // The arguments carry a fingerprint beside the asset's path, and both reach
  // consolidate_package_asset unchanged.
  rows.add("nle_consolidate_asset", commands::Mode::Blocking, commands::args("projectPath", "assetPath", "fingerprint"),
            &consolidate_asset)
      .join_prefix("Caption preparation worker: ");
  rows.add("nle_consolidate_project", commands::Mode::Blocking, commands::args("projectPath", "document"),
            &consolidate_project)
      .join_prefix("Caption preparation worker: ");
}

}  // namespace vexlo::nle::editor_commands

// Declared with the packages room's chooser, whose stand-in it asks first;
// defined here beside the desktop's chooser it falls back on.
namespace vexlo::nle::packages {

// Both branches receive the same extensions and the same `several` flag. The language reaches only
// the desktop dialog, where it picks the Russian, Ukrainian or English filter label, so it has no
// effect on which files are offered. Callers must expect an empty result and treat it as no choice
// made.
std::vector<std::string> choose_media_files(commands::App& app, NlePackagesStates& packages_states, Language language,
                                            const std::vector<std::string>& extensions, bool several) {
  if (auto stand_in = packages_states.nle_media_chooser)
    return stand_in->choose(extensions, several);
  static constexpr LocalizedText kMediaFilter{"Медиа", "Медіа", "Media"};
  return platform::choose_open_files_and_wait(app.main_loop(), std::string(kMediaFilter.in(language)), extensions, several);
}

}  // namespace vexlo::nle::packages
