/*
 * Admits files to the media registry and returns their paths with the URLs that serve them. A
 * native drop takes two steps: admission keeps the reopened sources in a pending record, and a
 * later commit checks the grants before handing out the URLs. The other entry points mostly do
 * both in one call, and those that take a binding run under with_binding. Where a step after
 * admission can fail, several of them release the new entry before returning the error.
 */
#include "vexlo/media/package_admission.h"

#include "vexlo/core/digest.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/media_scheme.h"

namespace vexlo::media {
namespace {

// Admits and reopens each item in order under `token`. On failure every
// entry this call admitted is released again, so a refused batch leaves
// nothing served.
Result<std::vector<HeldMediaSource>> admit_and_reopen(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                     const std::vector<MediaSourceItem>& items,
                                                     std::vector<AdmittedMediaPath>& media) {
  std::vector<HeldMediaSource> held;
  std::vector<std::uint64_t> ids;
  // Also empties the caller's output list, so no URL of a released entry is left in it.
  auto fail = [&](Error error) -> Error {
    for (std::uint64_t id : ids) (void)registry.release_media_entry(token, id);
    media.clear();
    return error;
  };
  for (const MediaSourceItem& item : items) {
    auto id = registry.admit_media_file(token, item.path, item.kind);
    if (!id.ok()) return fail(std::move(id).error());
    // Recorded before the reopen, so that a failed reopen releases this entry too: if the third
    // item fails there, three ids are released.
    ids.push_back(*id);
    auto source = registry.reopen_admitted_media_source(token, item.path, item.kind);
    if (!source.ok()) return fail(std::move(source).error());
    held.push_back(std::move(*source));
    // Pushed together with the held source, so both lists stay in item order. The path is text for
    // the page, while the registry got the raw bytes.
    media.push_back({path_text(item.path), media_url(*id)});
  }
  return held;
}

}  // namespace

// Judges by the extension alone, without touching the file. A leading dot does not count as one,
// so a file named ".mp4" has no kind.
std::optional<MediaKind> dropped_media_kind(std::string_view path) {
  std::string_view leaf = path_leaf(path);
  auto dot = leaf.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string ext = media_extension_lower(path);
  // path_text changes only invalid UTF-8, so a difference here means the extension holds broken
  // bytes.
  if (ext.empty() || path_text(ext) != ext) return std::nullopt;
  if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp") return MediaKind::Image;
  if (ext == "mp3" || ext == "wav" || ext == "m4a" || ext == "flac") return MediaKind::Audio;
  if (ext == "mp4" || ext == "mov" || ext == "mkv" || ext == "avi" || ext == "webm") return MediaKind::Video;
  return std::nullopt;
}

Result<std::optional<PendingMediaAdmission>> admit_native_media_drop(const PackageMediaApprovals& approvals,
                                                                     LocalMediaRegistry& registry,
                                                                     std::string_view label,
                                                                     const NativeDragDropEvent& event) {
  // Other drag events succeed with an empty optional, which callers must tell apart from a
  // refusal.
  if (event.kind != NativeDragDropEvent::Kind::Drop) return std::optional<PendingMediaAdmission>{};
  // Accepts 1 up to and including kMaxDropPaths paths; an empty drop gets the same error as an
  // oversized one.
  if (event.paths.empty() || event.paths.size() > kMaxDropPaths) return media_error("MEDIA_DROP_LIMIT");
  VX_ASSIGN_OR_RETURN(PackageMediaBinding binding, bind_package_media_owner(approvals, registry, label));
  // Every kind is known before anything is admitted: a refused drop admits nothing.
  std::vector<MediaSourceItem> items;
  for (const std::string& path : event.paths) {
    auto kind = dropped_media_kind(path);
    if (!kind) return media_error("MEDIA_TYPE_DENIED");
    items.push_back({path, *kind});
  }
  PendingMediaAdmission pending{std::move(binding), {}, {}};
  // The binding was moved into pending above, so the token has to be read from there.
  VX_ASSIGN_OR_RETURN(pending.held, admit_and_reopen(registry, pending.binding.token, items, pending.media));
  return std::optional<PendingMediaAdmission>(std::move(pending));
}

// Callers supply the binding and the kinds. Unlike a drop, an empty list passes and gives a
// pending record with no media.
Result<PendingMediaAdmission> admit_package_source(const PackageMediaApprovals& approvals,
                                                   LocalMediaRegistry& registry, PackageMediaBinding binding,
                                                   const std::vector<MediaSourceItem>& items) {
  if (items.size() > kMaxDropPaths) return media_error("MEDIA_DROP_LIMIT");
  return approvals.with_binding(binding, [&]() -> Result<PendingMediaAdmission> {
    // Copies the binding, because the caller's object is still in use by with_binding and by the
    // next line.
    PendingMediaAdmission pending{binding, {}, {}};
    VX_ASSIGN_OR_RETURN(pending.held, admit_and_reopen(registry, binding.token, items, pending.media));
    return pending;
  });
}

// Second half of a two-step admission. It takes the pending record by value, so the held sources
// last through the grant check and go when the call ends.
Result<std::vector<AdmittedMediaPath>> commit_media_admission(const PackageMediaApprovals& approvals,
                                                              MediaGrantStore* store, LocalMediaRegistry& registry,
                                                              PendingMediaAdmission pending) {
  return approvals.with_binding(pending.binding, [&]() -> Result<std::vector<AdmittedMediaPath>> {
    // A refusal returns here, before the list is moved out, so the caller sees URLs only after the
    // check has passed.
    VX_TRY(with_media_owner_grant_check_drop(registry, store, pending.binding, pending.held));
    return std::move(pending.media);
  });
}

Result<std::vector<AdmittedMediaPath>> admit_granted_media_source(const PackageMediaApprovals& approvals,
                                                                  MediaGrantStore* store,
                                                                  LocalMediaRegistry& registry,
                                                                  const PackageMediaBinding& binding,
                                                                  const std::vector<MediaSourceItem>& items) {
  return approvals.with_binding(binding, [&]() -> Result<std::vector<AdmittedMediaPath>> {
    std::vector<AdmittedMediaPath> media;
    // Each item is admitted, reopened and checked before the next one starts, and its URL is
    // listed only after its own check.
    for (const MediaSourceItem& item : items) {
      VX_ASSIGN_OR_RETURN(std::uint64_t id, registry.admit_media_file(binding.token, item.path, item.kind));
      VX_ASSIGN_OR_RETURN(HeldMediaSource source,
                          registry.reopen_admitted_media_source(binding.token, item.path, item.kind));
      VX_TRY(with_media_owner_grant_check_sources(registry, store, binding, source));
      media.push_back({path_text(item.path), media_url(id)});
    }
    return media;
  });
}

Result<AdmittedMediaPath> admit_recovery_package_media(const PackageMediaApprovals& approvals, MediaGrantStore* store,
                                                       LocalMediaRegistry& registry,
                                                       const PackageMediaBinding& binding, std::string_view path,
                                                       bool grant, std::string_view root) {
  return approvals.with_binding(binding, [&]() -> Result<AdmittedMediaPath> {
    VX_ASSIGN_OR_RETURN(std::uint64_t id, admit_media_file_under_root(registry, binding.token, path, root));
    // Without a package there is no project to grant to, so the entry is admitted and returned
    // without a grant, just as when the caller asks for none.
    if (grant && binding.package_root) {
      auto source = registry.reopen_admitted_media_source(binding.token, path, MediaKind::Audio);
      Status granted = source.ok() ? with_media_owner_grant_check_package(registry, store, binding, *source)
                                   : Status(source.error());
      // A failed reopen and a refused grant are folded into one status, so one place releases the
      // entry.
      if (!granted.ok()) {
        (void)registry.release_media_entry(binding.token, id);
        return granted.error();
      }
    }
    return AdmittedMediaPath{path_text(path), media_url(id)};
  });
}

Result<AdmittedMediaPath> admit_approved_package_file(const PackageMediaApprovals& approvals,
                                                      LocalMediaRegistry& registry, std::string_view label,
                                                      std::string_view package_root, std::string_view file_path,
                                                      std::string_view asset_kind) {
  auto root = canonical_path(package_root);
  if (!root.ok()) return media_error("MEDIA_PACKAGE_UNAVAILABLE");
  // The window must already be bound to this same package. Both sides are normalized before
  // comparing, and an unbound window gets the mismatch error too.
  auto bound = package_approval_for(approvals, label);
  if (!bound || normalized_media_path(*bound) != normalized_media_path(*root))
    return media_error("MEDIA_OWNER_PROJECT_MISMATCH");
  auto file = canonical_path(file_path);
  if (!file.ok()) return media_error("MEDIA_FILE_UNAVAILABLE");
  std::optional<MediaKind> kind;
  // A file outside the root leaves the kind empty, so it ends in the same denial as a file the
  // classifier rejects.
  if (media_path_within(*file, *root)) kind = classify_package_media_path(*root, *file, asset_kind);
  if (!kind) return media_error("MEDIA_TYPE_DENIED");
  // Uses the owner only if one is current; bind_package_media_owner would begin a new epoch
  // instead.
  VX_ASSIGN_OR_RETURN(MediaOwnerToken token, registry.current_media_owner(label, package_owner_key(*root)));
  VX_ASSIGN_OR_RETURN(std::uint64_t id, admit_media_file_approved_package(registry, token, *file, *kind, *root));
  // Returns the path as the caller wrote it, while the URL belongs to the canonical file.
  return AdmittedMediaPath{path_text(file_path), media_url(id)};
}

Result<PublishedPackageMedia> register_published_package_media(LocalMediaRegistry& registry,
                                                               const MediaOwnerToken& token,
                                                               std::string_view package_root,
                                                               MediaGrantStore& store, std::string_view file_path,
                                                               std::string_view expected,
                                                               const PublishedMediaProbe& probe) {
  auto root = canonical_path(package_root);
  if (!root.ok()) return media_error("MEDIA_PACKAGE_UNAVAILABLE");
  // A token issued for another package is turned away before anything is admitted.
  if (token.owner_key != package_owner_key(*root)) return media_error("MEDIA_OWNER_PROJECT_MISMATCH");
  // The digest comes from the expected bytes, not from the file, and the grant check below
  // receives it.
  const Sha256Digest digest = sha256_bytes(expected);
  VX_ASSIGN_OR_RETURN(std::uint64_t id, admit_media_file_compiled_sound(registry, token, file_path, *root, expected));
  // Every failure after admission leaves through here, so a file that cannot be reopened, probed
  // or granted keeps no entry.
  auto release = [&](Error error) -> Error {
    (void)registry.release_media_entry(token, id);
    return error;
  };
  auto source = registry.reopen_admitted_media_source(token, file_path, MediaKind::Audio);
  if (!source.ok()) return release(std::move(source).error());
  // Probing comes before the grant, so a file the probe rejects is not granted. The reopened
  // source stays held meanwhile.
  auto probed = probe(source->path);
  if (!probed.ok()) return release(std::move(probed).error());
  if (Status granted = with_media_owner_grant_check_reels(registry, token, store, *root, *source, digest);
      !granted.ok())
    return release(std::move(granted).error());
  return PublishedPackageMedia{std::move(*probed), {{path_text(file_path), media_url(id)}}};
}

}  // namespace vexlo::media
