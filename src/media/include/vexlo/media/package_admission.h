#pragma once
// Media reaching a package window one file or one batch at a time: dropped
// files, chosen files, recovery media, files of the open package and sounds
// just published into it. Each admission runs under the window's package
// binding (package_approvals.h), re-checks it before admitting, and returns
// the path and media URL pairs the page uses.
//
// Dropped and chosen files are admitted in two steps: the pending admission
// holds every file open and already serves it; the commit grants the files
// to the bound package once the grant store is loaded.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/package_assets.h"

namespace vexlo::media {

inline constexpr std::size_t kMaxDropPaths = 32;

struct PendingMediaAdmission {
  PackageMediaBinding binding;
  std::vector<HeldMediaSource> held;      // one per file, input order
  std::vector<AdmittedMediaPath> media;   // one per file, input order
};

struct MediaSourceItem {
  std::string path;
  MediaKind kind = MediaKind::Image;
};

// A window's drag-and-drop event; only a drop carries paths that count.
struct NativeDragDropEvent {
  enum class Kind { Enter, Over, Drop, Leave } kind = Kind::Drop;
  std::vector<std::string> paths;
};

// The kind of a dropped file by its extension, ASCII case ignored (none:
// MEDIA_TYPE_DENIED).
std::optional<MediaKind> dropped_media_kind(std::string_view path);

// Nothing for an event other than a drop. MEDIA_DROP_LIMIT for no path or
// more than 32, MEDIA_TYPE_DENIED for an extension outside the drop table.
// A failed drop releases what it had already admitted.
Result<std::optional<PendingMediaAdmission>> admit_native_media_drop(const PackageMediaApprovals& approvals,
                                                                     LocalMediaRegistry& registry,
                                                                     std::string_view label,
                                                                     const NativeDragDropEvent& event);
// Chosen files (at most 32: MEDIA_DROP_LIMIT) under `binding`
// (MEDIA_OWNER_PROJECT_MISMATCH once the window has another package).
Result<PendingMediaAdmission> admit_package_source(const PackageMediaApprovals& approvals,
                                                   LocalMediaRegistry& registry, PackageMediaBinding binding,
                                                   const std::vector<MediaSourceItem>& items);
// Grants the pending files to the bound package (a package-bound commit
// needs a store that knows the package as it is now: MEDIA_GRANT_REQUIRED).
Result<std::vector<AdmittedMediaPath>> commit_media_admission(const PackageMediaApprovals& approvals,
                                                              MediaGrantStore* store, LocalMediaRegistry& registry,
                                                              PendingMediaAdmission pending);
// Admission and grant in one step, file by file.
Result<std::vector<AdmittedMediaPath>> admit_granted_media_source(const PackageMediaApprovals& approvals,
                                                                  MediaGrantStore* store,
                                                                  LocalMediaRegistry& registry,
                                                                  const PackageMediaBinding& binding,
                                                                  const std::vector<MediaSourceItem>& items);
// An audio file that must lie under `root` (SOUND_LIBRARY_PATH_INVALID),
// admitted under `binding` while the window keeps that binding
// (MEDIA_OWNER_PROJECT_MISMATCH otherwise). With `grant` and a package, the
// file is also granted to it, which needs a store that knows the package as
// it is now (MEDIA_GRANT_REQUIRED); a failed grant withdraws the entry.
Result<AdmittedMediaPath> admit_recovery_package_media(const PackageMediaApprovals& approvals, MediaGrantStore* store,
                                                       LocalMediaRegistry& registry,
                                                       const PackageMediaBinding& binding, std::string_view path,
                                                       bool grant, std::string_view root);
// A file of the package the window has open (MEDIA_OWNER_PROJECT_MISMATCH
// otherwise), passing the package asset path rule for `asset_kind`
// (MEDIA_TYPE_DENIED). Begins no owner: the package must be open.
Result<AdmittedMediaPath> admit_approved_package_file(const PackageMediaApprovals& approvals,
                                                      LocalMediaRegistry& registry, std::string_view label,
                                                      std::string_view package_root, std::string_view file_path,
                                                      std::string_view asset_kind);

// The media probe of a published file, given by the editor's probing code.
using PublishedMediaProbe = std::function<Result<json::Value>(const std::string& path)>;
struct PublishedPackageMedia {
  json::Value probe;
  std::vector<AdmittedMediaPath> media;  // one element
};
// A sound just published into the package's media/owned: admitted frozen
// with exactly `expected` bytes, probed and granted as produced media. A
// failure after the admission releases the entry.
Result<PublishedPackageMedia> register_published_package_media(LocalMediaRegistry& registry,
                                                               const MediaOwnerToken& token,
                                                               std::string_view package_root,
                                                               MediaGrantStore& store, std::string_view file_path,
                                                               std::string_view expected,
                                                               const PublishedMediaProbe& probe);

}  // namespace vexlo::media
