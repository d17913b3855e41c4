#pragma once
// Package media for editor jobs (analysis, envelopes, enhancement, captions):
// a (package, file) pair named by a page becomes a verified reader under the
// package's current media owner, is held frozen or privately staged while
// the job runs (held_media_input.h), and is released when the job ends.
//
// A job may read only a file the page already had admitted as video or
// audio for that package in the calling window, and only while it is
// unchanged since.
//
// Typical job:
//   auto input = hold_package_media_input(approvals, registry, safety, label, package, file);
//   ... reopen_media_input_for_read(input->input) for each reader or child ...
//   release_package_media_input(std::move(*input), children_confirmed);

#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/media/held_media_input.h"
#include "vexlo/media/package_approvals.h"

namespace vexlo::media {

struct ResolvedPackageSource {
  std::string package_root;  // canonical
  HeldMediaSource source;    // a new descriptor, owned
  MediaOwnerToken token;
};

struct PackageHeldInput {
  HeldMediaInput input;
  MediaOwnerToken token;
};

// MEDIA_PACKAGE_UNAVAILABLE, MEDIA_OWNER_UNAVAILABLE (the window has no
// package), MEDIA_OWNER_PROJECT_MISMATCH (it has another), the registry's
// reopen codes, MEDIA_STAGE_READ and MEDIA_STAGE_SOURCE_CHANGED.
Result<ResolvedPackageSource> resolve_package_media_approval(const PackageMediaApprovals& approvals,
                                                             const LocalMediaRegistry& registry,
                                                             std::string_view label, std::string_view package_path,
                                                             std::string_view media_path);
// The hold codes of hold_immutable_media_input.
Result<PackageHeldInput> hold_media_input(const LocalMediaRegistry& registry, ResolvedPackageSource resolved,
                                          const update_safety::UpdateSafety& safety);
Result<PackageHeldInput> hold_package_media_input(const PackageMediaApprovals& approvals,
                                                  const LocalMediaRegistry& registry,
                                                  const update_safety::UpdateSafety& safety, std::string_view label,
                                                  std::string_view package_path, std::string_view media_path);
// release_held_media_input, then the token is dropped.
Status release_package_media_input(PackageHeldInput held, bool children_confirmed);

}  // namespace vexlo::media
