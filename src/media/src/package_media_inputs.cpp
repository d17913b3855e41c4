/*
 * Resolves a window's approval for a package into a source reopened under a registry owner token,
 * then turns that source into a held input. The token found while resolving travels with the
 * source, so the hold is made for the same owner. hold_package_media_input runs both steps in
 * order, and the first error ends the chain.
 */
#include "vexlo/media/package_media_inputs.h"

#include "vexlo/media/media_files.h"
#include "vexlo/media/media_paths.h"

namespace vexlo::media {

Result<ResolvedPackageSource> resolve_package_media_approval(const PackageMediaApprovals& approvals,
                                                             const LocalMediaRegistry& registry,
                                                             std::string_view label, std::string_view package_path,
                                                             std::string_view media_path) {
  auto root = canonical_path(package_path);
  if (!root.ok()) return media_error("MEDIA_PACKAGE_UNAVAILABLE");
  auto bound = package_approval_for(approvals, label);
  if (!bound) return media_error("MEDIA_OWNER_UNAVAILABLE");
  // The approved path and the requested root both go through the same normalization, so raw
  // spellings are not what is compared.
  if (normalized_media_path(*bound) != normalized_media_path(*root)) return media_error("MEDIA_OWNER_PROJECT_MISMATCH");
  // The owner key is built from the canonical root, not from the caller's package_path.
  VX_ASSIGN_OR_RETURN(MediaOwnerToken token, registry.current_media_owner(label, package_owner_key(*root)));
  VX_ASSIGN_OR_RETURN(HeldMediaSource source, registry.reopen_admitted_media_source_for_proxy(token, media_path, true));
  VX_TRY(check_staged_source_unchanged(source));
  return ResolvedPackageSource{std::move(*root), std::move(source), std::move(token)};
}

Result<PackageHeldInput> hold_media_input(const LocalMediaRegistry& registry, ResolvedPackageSource resolved,
                                          const update_safety::UpdateSafety& safety) {
  // The source is moved, but the token is passed without a move because the returned value still
  // needs it below.
  VX_ASSIGN_OR_RETURN(HeldMediaInput input, hold_immutable_media_input(resolved.package_root,
                                                                       std::move(resolved.source), registry,
                                                                       resolved.token, safety));
  return PackageHeldInput{std::move(input), std::move(resolved.token)};
}

Result<PackageHeldInput> hold_package_media_input(const PackageMediaApprovals& approvals,
                                                  const LocalMediaRegistry& registry,
                                                  const update_safety::UpdateSafety& safety, std::string_view label,
                                                  std::string_view package_path, std::string_view media_path) {
  VX_ASSIGN_OR_RETURN(ResolvedPackageSource resolved,
                      resolve_package_media_approval(approvals, registry, label, package_path, media_path));
  return hold_media_input(registry, std::move(resolved), safety);
}

// Takes the hold by value and passes on its input; the token is dropped with the parameter
// whatever status comes back.
Status release_package_media_input(PackageHeldInput held, bool children_confirmed) {
  return release_held_media_input(std::move(held.input), children_confirmed);
}

}  // namespace vexlo::media
