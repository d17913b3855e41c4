/*
 * Keeps a project's media files open and proven while an update is in its saved phase.
 * hold_produced_media picks the files from the grant store, opens each under a read lease and
 * gathers the descriptors in one hold, which verify_produced_media can test again later. The two
 * document checks first compare the JSON on disk with the document in memory, then take such a
 * hold, add the set of assets the document needs as `coverage`, and verify once more. A hold is
 * tied to one operation number and fails for another.
 */
#include "vexlo/media/produced_media_hold.h"

#include <fcntl.h>

#include <cerrno>
#include <initializer_list>

#include "vexlo/core/bounded_read.h"
#include "vexlo/media/held_media_input.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/recording_holds.h"

namespace vexlo::media {
namespace {

constexpr std::uint64_t kSavedDocumentLimit = 64ull * 1024 * 1024;

// Both sides are normalized first, so two spellings of one path that normalize alike count as
// equal.
bool same_path(std::string_view a, std::string_view b) { return normalized_media_path(a) == normalized_media_path(b); }

// Asks where the open descriptor's file is now, not what lies at the path. A file renamed after it
// was opened therefore fails, even if another one has taken its old name. A failed lookup also
// counts as no match.
bool final_path_is(int fd, std::string_view expected) {
  auto final_path = final_path_of_fd(fd);
  return final_path.ok() && same_path(*final_path, expected);
}

std::string owned_folder(std::string_view root) {
  return join_media_path(join_media_path(root, "media"), "owned");
}

// Media roles pass whatever the file is called, while generated JSON must also match a known name:
// "captions-en.json" passes and "notes.json" does not.
bool produced_role(std::string_view role, std::string_view name) {
  if (role == "video" || role == "audio" || role == "image") return true;
  if (role != "generated-json") return false;
  return name == "telemetry.json" || (name.starts_with("captions-") && name.ends_with(".json")) ||
         (name.starts_with("reels-captions-") && name.ends_with(".json"));
}

// A held file: opened for reading without following a link and put under a
// read lease, which the kernel refuses while anyone has it open for writing.
Result<fs::UniqueFd> open_held_file(const std::string& path, std::string_view missing_code) {
  // O_NOFOLLOW makes a link in the last path component fail with ELOOP, which gets its own error
  // code. O_NONBLOCK keeps the open from waiting on a pipe with no writer; the check for a regular
  // file below then turns the pipe away.
  int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (raw < 0) return media_error(errno == ELOOP ? "MEDIA_GRANT_NAMESPACE" : missing_code);
  fs::UniqueFd opened(raw);
  auto facts = read_file_facts(opened.get());
  if (facts.ok() && !facts->regular) return media_error(facts->symlink ? "MEDIA_GRANT_NAMESPACE" : missing_code);
  auto frozen = freeze_for_reading(opened.get());
  if (!frozen.ok()) return media_error(missing_code);
  // The caller gets the descriptor that came out of the freeze; `opened` is closed on return.
  return std::move(frozen->fd);
}

// Opens, proves and grant-checks one file the hold is to keep.
struct HeldFileCodes {
  std::string_view missing, changed, path_changed;
};
// The file is opened first and everything after that is asked of the descriptor, so path, facts
// and grant all concern the same file. The caller supplies the three codes because produced and
// external files report the same failures under different names.
Result<fs::UniqueFd> hold_granted_file(const MediaGrantStore& store, std::string_view root, const std::string& path,
                                       std::string_view role, const HeldFileCodes& codes) {
  VX_ASSIGN_OR_RETURN(fs::UniqueFd handle, open_held_file(path, codes.missing));
  auto facts = read_file_facts(handle.get());
  if (!facts.ok()) return media_error(codes.changed);
  if (!final_path_is(handle.get(), path)) return media_error(codes.path_changed);
  VX_TRY(check_media_grant(store, root, path, role, handle.get(), *facts));
  return handle;
}

// An empty optional is a success that means there is nothing to hold. Callers that need a hold
// must test for it themselves.
Result<std::optional<ProducedMediaHold>> no_hold() { return std::optional<ProducedMediaHold>(); }

// The document's bytes on disk must be exactly `expected`.
// The file must hold exactly one of the forms its writers give the document.
Status check_document_file(const std::string& path, std::initializer_list<std::string> forms) {
  VX_ASSIGN_OR_RETURN(fs::UniqueFd fd, open_grant_namespace_file(path, GrantFileMode::Read));
  auto bytes = fs::read_fd_bounded(fd.get(), kSavedDocumentLimit + 1);
  if (!bytes.ok()) return media_error("MEDIA_SAVED_ASSET_DOCUMENT");
  // The comparison is byte for byte, so JSON with the same values but other spacing or key order
  // counts as changed.
  for (const std::string& form : forms)
    if (*bytes == form) return {};
  return media_error("MEDIA_SAVED_ASSET_DOCUMENT_CHANGED");
}

}  // namespace

// A grant qualifies when it belongs to this project, has a produced hash, has a produced role and
// lies directly in media/owned. A file in a subfolder of media/owned has another parent and is
// left out.
std::vector<std::string> produced_grant_keys(const MediaGrantStore& store, std::string_view canonical_root) {
  const std::string project = path_text(canonical_root);
  const std::string owned = owned_folder(canonical_root);
  std::vector<std::string> keys;
  for (const auto& [key, grant] : store.record().grants) {
    if (grant.project != project || !grant.produced_hash) continue;
    if (!produced_role(grant.role, path_leaf(grant.path))) continue;
    if (!same_path(path_parent(grant.path), owned)) continue;
    keys.push_back(key);
  }
  return keys;
}

// Takes the store by value because the finished hold keeps it. The result is an error when
// something fails to prove, empty when the project has nothing to hold, and otherwise a hold that
// has already passed verify_produced_media.
Result<std::optional<ProducedMediaHold>> hold_produced_media(MediaGrantStore store,
                                                             const update_safety::UpdateSafety& safety,
                                                             std::uint64_t operation, std::string_view package_root) {
  if (!update_saved_for(safety, operation)) return media_error("MEDIA_PRODUCED_OPERATION");
  auto canonical = canonical_path(package_root);
  if (!canonical.ok()) return media_error("MEDIA_PRODUCED_PROJECT");
  const std::string root = *canonical;
  if (!grant_project_is_current(store, root)) return no_hold();

  std::optional<std::string> expected_binding;
  const auto& selection = store.record().saved_nle_selection;
  // A selection saved for another project root is ignored here, which leaves expected_binding
  // empty and lets the produced grants alone decide whether there is a hold.
  if (selection && same_path(selection->root, root)) {
    VX_TRY(require_saved_nle_selection(store, root));
    expected_binding = selection->manifest_binding;
  }
  const std::vector<std::string> keys = produced_grant_keys(store, root);
  // A selection without produced files still gives a hold, with just the manifest and folders in
  // it.
  if (!expected_binding && keys.empty()) return no_hold();

  const std::string media = join_media_path(root, "media");
  // The folder descriptors stay in the hold so that later checks can tell whether the root, media
  // or owned folder was moved or replaced.
  VX_ASSIGN_OR_RETURN(fs::UniqueFd root_handle, check_grant_namespace_dir(root));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd media_handle, check_grant_namespace_dir(media));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd owned_handle, check_grant_namespace_dir(owned_folder(root)));

  std::optional<HeldManifest> manifest;
  if (expected_binding) {
    const std::string project_json = join_media_path(root, "project.json");
    VX_ASSIGN_OR_RETURN(fs::UniqueFd handle, open_held_file(project_json, "MEDIA_PRODUCED_MANIFEST_MISSING"));
    if (!final_path_is(handle.get(), project_json)) return media_error("MEDIA_PRODUCED_MANIFEST_CHANGED");
    // The lease is taken before the binding is computed, so a manifest that someone has open for
    // writing already fails above and is not measured in the middle of a write.
    VX_ASSIGN_OR_RETURN(std::string binding, file_binding(project_json));
    if (binding != *expected_binding) return media_error("MEDIA_PRODUCED_MANIFEST_CHANGED");
    manifest = HeldManifest{std::move(handle), *expected_binding};
  }

  std::vector<HeldPackageFile> produced;
  produced.reserve(keys.size());
  for (const std::string& key : keys) {
    // This reference points into `store`, so the store may be moved into the hold only after the
    // loop; the entry gets its own use of path and role before that.
    const Grant& grant = store.record().grants.at(key);
    VX_ASSIGN_OR_RETURN(fs::UniqueFd handle,
                        hold_granted_file(store, root, grant.path, grant.role,
                                          {"MEDIA_PRODUCED_FILE_MISSING", "MEDIA_PRODUCED_FILE_CHANGED",
                                           "MEDIA_PRODUCED_PATH_CHANGED"}));
    // Produced entries leave the content hash empty. External entries alone fill it, and
    // verify_produced_media compares it for those alone.
    produced.push_back(HeldPackageFile{grant.path, grant.role, std::move(handle), {}});
  }

  // The fields are filled by position. The last two, external files and coverage, start empty and
  // are filled in by the document checks.
  ProducedMediaHold hold{operation,
                         safety,
                         std::move(store),
                         root,
                         std::move(root_handle),
                         std::move(media_handle),
                         std::move(owned_handle),
                         std::move(manifest),
                         std::move(produced),
                         {},
                         std::nullopt};
  // Opening the files takes time, so the complete hold is tested again before anyone receives it.
  VX_TRY(verify_produced_media(hold, operation));
  return std::optional<ProducedMediaHold>(std::move(hold));
}

// Changes nothing in the hold, so it can be called as often as needed; the first check that fails
// decides the error code. It repeats the tests made when the hold was taken, now against the kept
// descriptors.
Status verify_produced_media(const ProducedMediaHold& hold, std::uint64_t operation) {
  // A wrong operation number, a passed deadline and a phase other than saved all give the same
  // code. The number is compared first, so a hold from operation 7 is refused for operation 8 even
  // when 8 is the one saved.
  if (operation != hold.operation || !hold.safety.enforce_preparation_deadline(operation).ok() ||
      !update_saved_for(hold.safety, operation))
    return media_error("MEDIA_PRODUCED_OPERATION");
  const MediaGrantStore& store = hold.store;
  if (!grant_project_is_current(store, hold.root)) return media_error("MEDIA_PRODUCED_PROJECT_CHANGED");
  const std::string media = join_media_path(hold.root, "media");
  if (!final_path_is(hold.root_handle.get(), hold.root) || !final_path_is(hold.media_handle.get(), media) ||
      !final_path_is(hold.owned_handle.get(), owned_folder(hold.root)))
    return media_error("MEDIA_PRODUCED_ROOT_CHANGED");

  // The kept descriptor shows that project.json is still the same open file, and the recomputed
  // binding shows that it still matches the selection. A hold taken without a selection has no
  // manifest and skips this.
  if (hold.manifest) {
    const std::string project_json = join_media_path(hold.root, "project.json");
    if (!final_path_is(hold.manifest->handle.get(), project_json)) return media_error("MEDIA_PRODUCED_MANIFEST_CHANGED");
    VX_TRY(require_saved_nle_selection(store, hold.root));
    VX_ASSIGN_OR_RETURN(std::string binding, file_binding(project_json));
    if (binding != hold.manifest->binding) return media_error("MEDIA_PRODUCED_MANIFEST_CHANGED");
  }

  for (const HeldPackageFile& entry : hold.produced) {
    if (!final_path_is(entry.handle.get(), entry.path)) return media_error("MEDIA_PRODUCED_PATH_CHANGED");
    auto facts = read_file_facts(entry.handle.get());
    if (!facts.ok()) return media_error("MEDIA_PRODUCED_FILE_CHANGED");
    VX_TRY(check_media_grant(store, hold.root, entry.path, entry.role, entry.handle.get(), *facts));
  }
  for (const HeldPackageFile& entry : hold.external) {
    auto facts = read_file_facts(entry.handle.get());
    if (!facts.ok() || !final_path_is(entry.handle.get(), entry.path))
      return media_error("MEDIA_SAVED_EXTERNAL_CHANGED");
    VX_TRY(check_media_grant(store, hold.root, entry.path, entry.role, entry.handle.get(), *facts));
    // The whole content is read again on each call, so the cost of a check grows with the size of
    // the external files.
    VX_ASSIGN_OR_RETURN(std::string hash, hash_granted_file_content(entry.handle.get(), facts->size));
    if (hash != entry.content_hash) return media_error("MEDIA_SAVED_EXTERNAL_CHANGED");
  }

  // Without coverage, as in a hold straight from hold_produced_media, this step is skipped. With
  // it, every pair of path and role must have a held entry: a file held as "video" does not cover
  // the same path wanted as "audio".
  if (hold.coverage) {
    auto held_by = [](const std::vector<HeldPackageFile>& entries, const std::string& path, const std::string& role) {
      for (const HeldPackageFile& entry : entries)
        if (entry.role == role && same_path(entry.path, path)) return true;
      return false;
    };
    for (const auto& [path, role] : *hold.coverage)
      if (!held_by(hold.produced, path, role) && !held_by(hold.external, path, role))
        return media_error("MEDIA_SAVED_ASSET_UNHELD");
  }
  return {};
}

// Proves that the saved project.json is this document and that each asset it names is held. The
// returned hold also covers files outside the package, which hold_produced_media does not collect.
Result<ProducedMediaHold> check_saved_project_assets(MediaGrantStore store, const update_safety::UpdateSafety& safety,
                                                     std::uint64_t operation, std::string_view package_root,
                                                     const json::Value& document) {
  auto canonical = canonical_path(package_root);
  if (!canonical.ok()) return media_error("MEDIA_SAVED_ASSET_ROOT");
  const std::string root = *canonical;
  VX_TRY(require_saved_nle_selection(store, root));
  // Must come before the assets are read from `document`: equal bytes are what make the list in
  // memory stand for the file on disk.
  VX_TRY(check_document_file(join_media_path(root, "project.json"), {json::to_pretty(document)}));
  VX_ASSIGN_OR_RETURN(SavedPackageAssets assets, check_saved_package_assets(root, document));

  VX_ASSIGN_OR_RETURN(std::optional<ProducedMediaHold> taken, hold_produced_media(std::move(store), safety, operation, root));
  // Nothing to hold is a fine answer from hold_produced_media, but a project document being
  // checked must end with a hold.
  if (!taken) return media_error("MEDIA_SAVED_ASSET_HOLD_MISSING");
  ProducedMediaHold hold = std::move(*taken);
  hold.external.reserve(assets.external_assets.size());
  for (const auto& [path, role] : assets.external_assets) {
    // The grants are looked up in hold.store, since the `store` parameter was moved away above.
    VX_ASSIGN_OR_RETURN(fs::UniqueFd handle,
                        hold_granted_file(hold.store, root, path, role,
                                          {"MEDIA_SAVED_EXTERNAL_MISSING", "MEDIA_SAVED_EXTERNAL_CHANGED",
                                           "MEDIA_SAVED_EXTERNAL_CHANGED"}));
    auto facts = read_file_facts(handle.get());
    if (!facts.ok()) return media_error("MEDIA_SAVED_EXTERNAL_CHANGED");
    // The hash is taken while the file is under its lease and becomes the value that later checks
    // compare with.
    VX_ASSIGN_OR_RETURN(std::string hash, hash_granted_file_content(handle.get(), facts->size));
    hold.external.push_back(HeldPackageFile{path, role, std::move(handle), std::move(hash)});
  }
  hold.coverage = std::move(assets.owned_assets);
  // Coverage is the union of both lists, so external files must be found among the held entries
  // just like owned ones.
  hold.coverage->insert(assets.external_assets.begin(), assets.external_assets.end());
  // The check inside hold_produced_media ran before the external files and the coverage were
  // added, so they are tested here for the first time.
  VX_TRY(verify_produced_media(hold, operation));
  return hold;
}

// Works like check_saved_project_assets but for reels.json, with two differences: external assets
// are an error, and a document that names no owned assets succeeds with an empty result.
Result<std::optional<ProducedMediaHold>> check_saved_reels_document(MediaGrantStore store,
                                                                    const update_safety::UpdateSafety& safety,
                                                                    std::uint64_t operation,
                                                                    std::string_view package_root,
                                                                    const json::Value& document) {
  auto canonical = canonical_path(package_root);
  if (!canonical.ok()) return media_error("MEDIA_SAVED_ASSET_ROOT");
  const std::string root = *canonical;
  // An ordinary reels save writes the compact form, the update
  // preparation's save the indented one: the file saved for this very
  // update is in the second.
  VX_TRY(check_document_file(join_media_path(root, "reels.json"),
                             {json::to_compact(document), json::to_pretty(document)}));
  VX_ASSIGN_OR_RETURN(SavedPackageAssets assets, check_saved_reels_assets(root, document));
  // Nothing on this path fills hold.external, so an external asset could never be covered.
  if (!assets.external_assets.empty()) return media_error("MEDIA_SAVED_ASSET_EXTERNAL_UNCOVERED");
  if (assets.owned_assets.empty()) return no_hold();
  VX_ASSIGN_OR_RETURN(std::optional<ProducedMediaHold> hold, hold_produced_media(std::move(store), safety, operation, root));
  if (!hold) return media_error("MEDIA_SAVED_ASSET_HOLD_MISSING");
  hold->coverage = std::move(assets.owned_assets);
  VX_TRY(verify_produced_media(*hold, operation));
  return hold;
}

// The first source in the list decides the result, and an empty list is reported as unavailable.
Result<fs::UniqueFd> check_media_source_available(const std::vector<HeldMediaSource>& sources) {
  if (sources.empty()) return media_error("MEDIA_SOURCE_UNAVAILABLE");
  return verify_and_freeze_media_source(sources.front());
}

}  // namespace vexlo::media
