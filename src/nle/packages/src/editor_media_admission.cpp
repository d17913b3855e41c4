/*
 * Turns a list of file paths picked in the editor into admitted media for the package bound to a
 * window. The outer function takes the package lease, binds the window and passes that binding on;
 * the inner one works out each path's media kind and hands the whole list to the admission call.
 * Callers that already hold a binding can use the inner one directly.
 */
#include "vexlo/nle/packages/editor_media_admission.h"

#include "vexlo/media/grant_store.h"
#include "vexlo/media/package_admission.h"
#include "vexlo/nle/packages/package_lease.h"

namespace vexlo::nle::packages {

Result<std::vector<media::AdmittedMediaPath>> admit_bound_media_paths(media::PackageMediaApprovals& approvals,
                                                                      media::LocalMediaRegistry& registry,
                                                                      const media::PackageMediaBinding& binding,
                                                                      const std::vector<std::string>& paths) {
  // Nothing to admit needs no grant store: one that cannot be read must not
  // turn an empty hand-over into a refusal.
  if (paths.empty()) return std::vector<media::AdmittedMediaPath>{};
  std::vector<media::MediaSourceItem> items;
  for (const std::string& path : paths) {
    // The dialog's filter lets other names through when the user types one.
    auto kind = media::dropped_media_kind(path);
    // One path of unknown kind refuses the whole list. This happens before the grant store is
    // resolved, so no path has been admitted by then.
    if (!kind) return media::media_error("MEDIA_TYPE_DENIED");
    items.push_back({path, *kind});
  }
  VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
  return media::admit_granted_media_source(approvals, &store, registry, binding, items);
}

Result<std::vector<media::AdmittedMediaPath>> admit_editor_media_paths(const update_safety::UpdateSafety& safety,
                                                                       media::PackageMediaApprovals& approvals,
                                                                       media::LocalMediaRegistry& registry,
                                                                       std::string_view label,
                                                                       const std::vector<std::string>& paths) {
  using Admitted = std::vector<media::AdmittedMediaPath>;
  // Binding and admission both run inside the lease, so the binding is made under the same lease
  // that covers its use.
  return with_package_lease<Admitted>(safety, [&]() -> Result<Admitted> {
    VX_ASSIGN_OR_RETURN(media::PackageMediaBinding binding, media::bind_package_media_owner(approvals, registry, label));
    return admit_bound_media_paths(approvals, registry, binding, paths);
  });
}

}  // namespace vexlo::nle::packages
