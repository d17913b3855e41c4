/*
 * Creates, saves and reads Reels packages for a window. Creating and saving follow the same order:
 * validate the project, find the window's session, take a write guard, claim the target path,
 * write, and record the path as saved. Creation writes under an update lease of its own, while a
 * save goes through the owner the window has mounted for the package. Reading takes no write
 * guard; it registers the document with the session and adds the admitted media to the result.
 */
#include "vexlo/nle/reels/reels_projects.h"

#include "vexlo/media/package_assets.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/reels/package_naming.h"
#include "vexlo/nle/reels/project_document.h"
#include "vexlo/nle/reels/reels_sessions.h"
#include "vexlo/nle/reels/reels_update.h"
#include "vexlo/core/error_text.h"

#include <optional>
#include <system_error>
#include <vector>

namespace vexlo::nle::reels {

using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::saving::DocumentIdentity;
using vexlo::nle::saving::DocumentWriteGuard;
using vexlo::nle::saving::OwnerRef;
using vexlo::nle::saving::PackageWrite;
using vexlo::nle::saving::nle_update_code;
using vexlo::nle::saving::persist_nle_package_document;
using vexlo::nle::saving::refuse;
using vexlo::nle::saving::same_path;

namespace {

namespace us = update_safety;

Error message_of(const Error& error) { return refuse(text_of_error(error)); }

// A new package does not exist yet, so its path cannot be resolved as a whole.
// canonical_package_path resolves the parent folder and appends the package name.
Result<std::filesystem::path> creation_target(const std::string& parent_path, const json::Value& project) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path derived, derive_reels_package_path(parent_path, project));
  return canonical_package_path(derived);
}

// Begins the lease and sets it running, so the caller receives only a running lease. If the start
// is refused, the lease is released here, because the caller gets just an error and would have
// nothing to release.
Result<us::UpdateLease> begin_creation_lease(const us::UpdateSafety& safety) {
  auto begun = safety.begin_update_lease(us::TaskKind::Sidecar, kCreationLeaseLabel);
  if (!begun.ok()) return reels_code(refuse(nle_update_code(begun.error())));
  us::UpdateLease lease = std::move(begun).value();
  if (auto started = us::run_under_update_lease(lease); !started.ok()) {
    (void)us::release_update_lease(std::move(lease));
    return reels_code(refuse(nle_update_code(started.error())));
  }
  return lease;
}

// The files the project's timelines use by their path: what a new package
// is granted, and nothing else the window happens to hold.
std::vector<std::string> project_media_files(const json::Value& project) {
  std::vector<std::string> files;
  auto collect = [&files](const json::Value& timeline) {
    // A timeline without an assets object adds nothing and is not an error.
    if (!timeline.is_object() || !timeline.contains("assets") || !timeline["assets"].is_object()) return;
    for (const auto& [id, asset] : timeline["assets"].items()) {
      if (!asset.is_object() || !asset.contains("location") || !asset["location"].is_object()) continue;
      const json::Value& location = asset["location"];
      // Assets without a text path are skipped. Repeats are kept: if the working timeline and one
      // moment both use a.mp4, the list holds a.mp4 twice.
      if (location.contains("path") && location["path"].is_string()) files.push_back(location["path"].get<std::string>());
    }
  };
  if (project.contains("working")) collect(project["working"]);
  // Each moment carries a timeline of its own under "document", so media used only there is
  // granted as well.
  if (project.contains("moments") && project["moments"].is_array())
    for (const json::Value& moment : project["moments"])
      if (moment.is_object() && moment.contains("document")) collect(moment["document"]);
  return files;
}

// A refused creation takes back the package it wrote: a package left on
// disk would open, yet hold no grant for its media, so nothing of it could
// be exported. A package that was there before (a repeated creation) stays.
void remove_refused_package(const std::filesystem::path& target, bool existed) {
  if (existed) return;
  std::error_code ignored;
  // The error_code form does not report a failed removal by throwing, and the code is ignored, so
  // the caller still sees the refusal that led here.
  std::filesystem::remove_all(target, ignored);
}

// The creation once its lease runs. A refusal completes the lease as
// failed: creation builds everything in a staging folder that goes with
// the failure, so nothing half written is left to keep an update out.
Result<std::string> complete_reels_create(const ReelsServices& s, std::string_view label, us::UpdateLease lease,
                                              const std::string& parent_path, const json::Value& project,
                                              DocumentWriteGuard& guard) {
  // Stays empty until the package has been created, so a refusal before that point removes
  // nothing.
  std::optional<std::filesystem::path> target;
  bool existed = false;
  auto created = [&]() -> Result<std::string> {
    VX_ASSIGN_OR_RETURN(std::filesystem::path derived, derive_reels_package_path(parent_path, project));
    std::error_code missing;
    // Has to be read before the creation, since afterwards the path exists either way.
    // symlink_status does not follow a link, so even a link that points nowhere counts as
    // something that was there before.
    existed = std::filesystem::exists(std::filesystem::symlink_status(derived, missing));
    VX_ASSIGN_OR_RETURN(std::string path, create_reels_package(parent_path, project));
    target = derived;
    VX_ASSIGN_OR_RETURN(std::filesystem::path canonical, canonical_existing(path));
    // The grants come before the session takes the path: a refused grant
    // leaves the window free to create under another name.
    if (s.approvals && s.registry) {
      auto store = s.load_grants();
      if (!store.ok()) return message_of(store.error());
      // Binds the window to the package and to the media files its timelines name. A refusal here
      // makes the code below remove a newly written package.
      if (auto bound = media::bind_window_to_package_files(*s.approvals, *store, *s.registry, label,
                                                           canonical.string(), project_media_files(project));
          !bound.ok())
        return message_of(bound.error());
    }
    // Comes last, so the session holds the path only once the package is written and its grants
    // are in place.
    VX_TRY(s.sessions->record_saved_document_path(guard, canonical));
    return path;
  }();
  // Runs before the lease is completed, so the removal is still covered by it.
  if (!created.ok() && target) remove_refused_package(*target, existed);
  auto completed = us::complete_update_lease(std::move(lease), !created.ok());
  // The creation's own refusal goes before one from completing the lease, because it tells the
  // caller why there is no package.
  if (!created.ok()) return created;
  if (!completed.ok()) return reels_code(refuse(nle_update_code(completed.error())));
  return created;
}

}  // namespace

// Creates a package under parent_path and returns its path. A session that already has a path for
// this document may repeat the creation only for the same target.
Result<std::string> create_reels_project(const ReelsServices& s, std::string_view label,
                                             const std::string& parent_path, const json::Value& project) {
  VX_TRY(validate_reels_project_document(project));
  VX_ASSIGN_OR_RETURN(std::uint64_t session, window_reels_session(s, label));
  VX_ASSIGN_OR_RETURN(ReelsIdentity identity, reels_project_identity(project));
  const DocumentIdentity key = session_identity(identity);
  // Empty when the session has no path for this document yet, either because it is unknown or
  // because it was never saved.
  const std::optional<std::filesystem::path> bound = s.sessions->lookup_session_document_path(session, key);
  if (!bound) {
    VX_TRY(s.sessions->register_session_document(session, key, std::nullopt));
  } else {
    VX_ASSIGN_OR_RETURN(std::filesystem::path target, creation_target(parent_path, project));
    // For example, a session bound to /work/One whose project now derives /work/Two is refused
    // before any write guard is taken.
    if (!same_path(target, *bound)) return refuse("REELS_DOCUMENT_PATH_MISMATCH");
  }
  // The path found above goes along, empty for a first creation, so the guard is requested for the
  // same state that was just checked.
  VX_ASSIGN_OR_RETURN(DocumentWriteGuard guard, s.sessions->begin_document_write(session, key, bound));
  VX_ASSIGN_OR_RETURN(std::filesystem::path target, creation_target(parent_path, project));
  VX_TRY(s.sessions->claim_document_path(guard, target));
  if (!s.saving.safety) return refuse("REELS_UPDATE_NOT_CONFIGURED");
  // Begun after the other checks, so none of their refusals has a lease to clean up. From here
  // complete_reels_create owns the lease and completes it on success and on failure.
  VX_ASSIGN_OR_RETURN(us::UpdateLease lease, begin_creation_lease(*s.saving.safety));
  return complete_reels_create(s, label, std::move(lease), parent_path, project, guard);
}

// Writes the project to the package the window has mounted and returns the package path.
// Validation and encoding come first, so a project that fails either one reaches neither the
// session nor the disk.
Result<std::string> save_reels_project(const ReelsServices& s, std::string_view label,
                                           const std::optional<std::string>& project_path,
                                           const json::Value& project) {
  VX_TRY(validate_reels_project_document(project));
  VX_ASSIGN_OR_RETURN(std::string bytes, encode_reels_json(project));
  VX_ASSIGN_OR_RETURN(std::uint64_t session, window_reels_session(s, label));
  std::optional<std::filesystem::path> path;
  // Without a path the variable stays empty. The guard is still requested, so a conflict in the
  // session is reported before the refusal to save without a package.
  if (project_path) {
    auto normalized = normalize_nle_package_path(*project_path);
    if (!normalized.ok()) return message_of(normalized.error());
    VX_ASSIGN_OR_RETURN(std::filesystem::path canonical, canonical_existing(*normalized));
    path = std::move(canonical);
  }
  VX_ASSIGN_OR_RETURN(ReelsIdentity identity, reels_project_identity(project));
  VX_ASSIGN_OR_RETURN(DocumentWriteGuard guard,
                      s.sessions->begin_document_write(session, session_identity(identity), path));
  // Saving as a new package goes through creation; a save writes through
  // the owner the window mounted for its package.
  if (!path) return refuse("REELS_UPDATE_SAVE_AS_REQUIRES_OWNER");
  // Refuses unless the window has a live owner mounted for exactly this package, so a save cannot
  // go around the mount.
  VX_ASSIGN_OR_RETURN(OwnerRef owner, reels_owner_for_package(s, label, *path));
  VX_ASSIGN_OR_RETURN(std::filesystem::path target, canonical_package_path(*path));
  VX_TRY(s.sessions->claim_document_path(guard, target));
  PackageWrite write;
  write.snapshot = &project;
  // Names the one file the step below is declared to change.
  write.touched = {target / kReelsFileName};
  // The step refers to target and bytes by reference, so it must not run once this function has
  // returned.
  write.step = [&]() -> Result<std::string> {
    VX_TRY(write_reels_package(target, "", bytes, ReelsWriteMode::Update));
    return std::string();
  };
  if (auto persisted = persist_nle_package_document(*owner, write); !persisted.ok())
    return reels_code(std::move(persisted).error());
  VX_ASSIGN_OR_RETURN(std::filesystem::path canonical, canonical_existing(target));
  // The path is recorded only after the write went through; a refused write leaves the session's
  // record as it was.
  VX_TRY(s.sessions->record_saved_document_path(guard, canonical));
  return path_text(target);
}

Result<std::optional<json::Value>> read_reels_project_for_window(const ReelsServices& s, std::string_view label,
                                                                     const std::string& project_path) {
  VX_ASSIGN_OR_RETURN(std::optional<json::Value> document, read_reels_project(project_path));
  // An absent document is returned as an empty result, not an error, and before a session is
  // opened or anything is registered.
  if (!document) return document;
  VX_ASSIGN_OR_RETURN(std::uint64_t session, window_reels_session(s, label));
  auto normalized = normalize_nle_package_path(project_path);
  if (!normalized.ok()) return message_of(normalized.error());
  VX_ASSIGN_OR_RETURN(ReelsIdentity identity, reels_project_identity(*document));
  VX_ASSIGN_OR_RETURN(std::filesystem::path canonical, canonical_existing(*normalized));
  // A conflict does not stop the read: the page still gets the document,
  // and a later save from this window is refused.
  (void)s.sessions->register_session_document(session, session_identity(identity), canonical);
  // Without approvals or a registry the document is still returned, just without mediaResources.
  if (!s.approvals || !s.registry) return document;
  auto store = s.load_grants();
  if (!store.ok()) return message_of(store.error());
  // The media admitted for this window goes into the returned document under mediaResources. Only
  // the copy in memory gets that key.
  auto admitted =
      media::approve_reels_package_assets(*s.approvals, &*store, *s.registry, label, canonical.string(), *document);
  if (!admitted.ok()) return message_of(admitted.error());
  (*document)["mediaResources"] = media::admitted_media_json(*admitted);
  return document;
}

}  // namespace vexlo::nle::reels
