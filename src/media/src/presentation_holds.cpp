/*
 * Ties presentation files and recorded packages to one update operation and tracks a package's
 * passage into the editor. A legacy presentation is held through open descriptors and a file
 * binding, and a package through a hold compared with the recording runtime state. Each hold is
 * checked once as it is made and can be checked again later with the same operation number. For
 * the editor, reopen_presentation_package stores a pending document, and
 * adopt_reopened_presentation later accepts it against a save witness.
 */
#include "vexlo/media/presentation_holds.h"

#include <fcntl.h>

#include "vexlo/media/media_files.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/media_paths.h"

namespace vexlo::media {
namespace {

constexpr std::string_view kLegacySuffix = ".vexlo.json";

// Accepts an absolute path whose last part ends in the suffix and comes through path_text
// unchanged. So /a/talk.vexlo.json passes, while talk.vexlo.json fails for want of the leading
// slash.
bool legacy_path_valid(std::string_view path) {
  std::string_view name = path_leaf(path);
  return !path.empty() && path[0] == '/' && path_text(name) == name && name.size() >= kLegacySuffix.size() &&
         name.ends_with(kLegacySuffix);
}

Result<fs::UniqueFd> open_legacy(const std::string& path, bool folder) {
  // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open from
  // waiting on a FIFO that has no writer. With folder set, O_DIRECTORY makes anything but a
  // directory fail.
  int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (raw < 0) return media_error("PRESENTATION_LEGACY_HOLD");
  return fs::UniqueFd(raw);
}

bool presentation_ready(const RecordingRuntimeState& state) {
  return state.mode == RecordingRuntimeMode::Presentation && state.ready;
}

bool project_path_is(const RecordingRuntimeState& state, std::string_view path) {
  return state.project_path && canonical_paths_equal(*state.project_path, path);
}

}  // namespace

bool canonical_paths_equal(std::string_view a, std::string_view b) {
  // A path that cannot be resolved equals nothing, not even itself.
  auto ca = canonical_path(a);
  auto cb = canonical_path(b);
  return ca.ok() && cb.ok() && normalized_media_path(*ca) == normalized_media_path(*cb);
}

Result<LegacyPresentationHold> hold_legacy_presentation(const update_safety::UpdateSafety& safety,
                                                        std::uint64_t operation, std::string_view presentation_file,
                                                        MediaGrantStore store) {
  VX_ASSIGN_OR_RETURN(std::string saved, check_saved_presentation(store, presentation_file));
  const std::string path(presentation_file);
  if (!legacy_path_valid(path)) return media_error("PRESENTATION_LEGACY_PATH");
  if (!update_saved_for(safety, operation)) return media_error("PRESENTATION_LEGACY_OPERATION");
  VX_ASSIGN_OR_RETURN(std::string binding, file_binding(path));
  // The file on disk must still have the binding the store has for it, or the hold is refused.
  if (binding != saved) return media_error("PRESENTATION_LEGACY_OUTPUT_CHANGED");
  std::string_view parent = path_parent(path);
  if (parent.empty()) return media_error("PRESENTATION_LEGACY_PATH");
  auto canonical_parent = canonical_path(parent);
  if (!canonical_parent.ok()) return media_error("PRESENTATION_LEGACY_PARENT");
  // The parent is opened by its canonical path, so links on the way to it are already resolved.
  // The file below is opened by the path as given, so a link in its last component is refused.
  VX_ASSIGN_OR_RETURN(fs::UniqueFd parent_fd, open_legacy(*canonical_parent, true));
  VX_TRY(verify_final_media_path(parent_fd.get(), *canonical_parent));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd file_fd, open_legacy(path, false));
  auto canonical = canonical_path(path);
  if (!canonical.ok()) return media_error("PRESENTATION_LEGACY_HOLD");
  VX_TRY(verify_final_media_path(file_fd.get(), *canonical));
  // The hold takes over both descriptors, which stay open for as long as it owns them.
  LegacyPresentationHold hold{path, saved, std::move(store), safety, operation, std::move(parent_fd), std::move(file_fd)};
  // Reads the binding a second time, now that the descriptors are open, to catch a change made
  // since the first comparison.
  VX_TRY(check_legacy_presentation_hold(hold, operation));
  return hold;
}

Status check_legacy_presentation_hold(const LegacyPresentationHold& hold, std::uint64_t operation) {
  // The operation must be the one the hold was made for, and the update must still count as saved
  // for it.
  if (operation != hold.operation || !update_saved_for(hold.safety, operation))
    return media_error("PRESENTATION_LEGACY_OPERATION");
  VX_ASSIGN_OR_RETURN(std::string binding, file_binding(hold.path));
  if (binding != hold.binding) return media_error("PRESENTATION_LEGACY_OUTPUT_CHANGED");
  return {};
}

Status check_legacy_presentation_selection(const LegacyPresentationHold& hold, std::uint64_t operation,
                                           std::string_view selection) {
  if (normalized_media_path(selection) != normalized_media_path(hold.path))
    return media_error("PRESENTATION_LEGACY_SELECTION_CHANGED");
  return check_legacy_presentation_hold(hold, operation);
}

// Has three outcomes: an empty optional when there is nothing to hold, an error when the package
// record is missing or mismatched, and otherwise a checked hold. A pending reopen, or a camera
// handed over without adoption, counts as nothing to hold.
Result<std::optional<PresentationProducerHold>> presentation_package_owner_preflight(
    const RecordingRuntimeState& state, const update_safety::UpdateSafety& safety, std::uint64_t operation) {
  using Held = std::optional<PresentationProducerHold>;
  if (!presentation_ready(state) || state.reopened) return Held();
  if (state.camera_handed_over && !state.adopted) return Held();
  if (!state.package) return media_error("PRESENTATION_PACKAGE_RECEIPT_MISSING");
  if (!project_path_is(state, state.package->path)) return media_error("PRESENTATION_PACKAGE_PRODUCER_MISMATCH");
  // Once the editor has adopted the package its assets alone are held; before that the whole
  // package is.
  VX_ASSIGN_OR_RETURN(PackageHold taken, state.adopted ? hold_recording_assets(state.package, safety, operation)
                                                       : hold_recording_package(state.package, safety, operation));
  PresentationProducerHold hold{std::move(taken), state.package, state.generation};
  // Runs the same test that later checks use, so a hold the current state would not accept is not
  // returned.
  VX_TRY(presentation_producer_hold(hold, state, operation));
  return Held(std::move(hold));
}

Status presentation_producer_hold(const PresentationProducerHold& hold, const RecordingRuntimeState& state,
                                  std::uint64_t operation) {
  // Generation, package record and project path must all still match, so a hold does not carry
  // over to a later recording.
  const bool current = presentation_ready(state) && state.generation == hold.generation && !state.reopened &&
                       state.package && state.package == hold.package && project_path_is(state, hold.package->path);
  if (current) {
    // The kind of hold must fit the adoption state. A Full hold taken before adoption gets the
    // superseded error once adopted is true, even if the generation is unchanged.
    if (hold.hold.kind == PackageHoldKind::AssetsOnly && state.adopted)
      return recheck_recording_assets_hold(hold.hold, operation);
    if (hold.hold.kind == PackageHoldKind::Full && !state.adopted && !state.camera_handed_over)
      return recheck_recording_package_hold(hold.hold, operation);
  }
  return media_error("PRESENTATION_PRODUCER_HOLD_SUPERSEDED");
}

Result<RecordingPackageRecord> check_presentation_package_receipt(const RecordingRuntimeState& state,
                                                                  std::string_view package_path) {
  // An empty record means no receipt applies to this path, which callers must tell apart from an
  // error. Readiness is not asked for here.
  if (state.mode != RecordingRuntimeMode::Presentation || !project_path_is(state, package_path) || state.adopted ||
      state.camera_handed_over)
    return RecordingPackageRecord();
  if (!state.package) return media_error("PRESENTATION_PACKAGE_RECEIPT_MISSING");
  if (!canonical_paths_equal(state.package->path, package_path))
    return media_error("PRESENTATION_PACKAGE_REOPEN_PATH_CHANGED");
  VX_TRY(verify_recording_package(*state.package));
  return state.package;
}

Status reopen_presentation_package(RecordingRuntimeState& state, std::string_view package_path,
                                   const RecordingPackageRecord& expected, std::uint64_t editor_owner,
                                   std::uint64_t editor_generation, json::Value document) {
  VX_ASSIGN_OR_RETURN(RecordingPackageRecord current, check_presentation_package_receipt(state, package_path));
  // An empty record is refused too, so a package already adopted or handed over cannot be
  // reopened.
  if (!current || current != expected) return media_error("PRESENTATION_PACKAGE_REOPEN_STALE");
  // State changes here, after every check has passed; an earlier pending reopen is replaced.
  state.reopened = ReopenedPresentation{std::move(document), editor_owner, editor_generation, current};
  return {};
}

// Returns false with the state untouched unless the witness matches the pending reopen in owner,
// generation, document id and package root.
bool adopt_reopened_presentation(RecordingRuntimeState& state, const EditorSaveWitness& witness) {
  if (!state.reopened || !presentation_ready(state) || state.camera_handed_over || state.adopted) return false;
  const ReopenedPresentation& pending = *state.reopened;
  if (pending.editor_owner != witness.editor_owner || pending.editor_generation != witness.editor_generation)
    return false;
  const json::Value& document = pending.document;
  // The shape tests come first so that the id is read as a string only when it is one.
  if (!document.is_object() || !document.contains("id") || !document["id"].is_string() ||
      document["id"].get<std::string>() != witness.document_id)
    return false;
  if (!state.package || state.package != pending.package) return false;
  if (!canonical_paths_equal(state.package->path, witness.package_root) || !project_path_is(state, witness.package_root))
    return false;
  // pending and document refer into state.reopened, so the reset must stay after their last use.
  // Setting adopted and clearing reopened together lets the preflight go from holding nothing to
  // holding assets.
  state.adopted = true;
  state.reopened.reset();
  return true;
}

Status check_quick_output_operation(const update_safety::UpdateSafety& safety, std::uint64_t operation) {
  return check_saved_operation(safety, operation, {"QUICK_OUTPUT_", "QUICK_OUTPUT_", "QUICK_OUTPUT_OPERATION_CHANGED"});
}

}  // namespace vexlo::media
