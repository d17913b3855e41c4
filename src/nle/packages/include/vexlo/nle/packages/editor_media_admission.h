#pragma once
// Local media files admitted as media of an editor window's package, under
// the package lease: the window's owner is bound, each file's kind comes
// from its extension, and every file is admitted and granted to the bound
// package. The media dialog and the agent bridge admit this way.

#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/package_assets.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::packages {

// Inside a package lease, with the window's owner bound already.
Result<std::vector<media::AdmittedMediaPath>> admit_bound_media_paths(media::PackageMediaApprovals& approvals,
                                                                      media::LocalMediaRegistry& registry,
                                                                      const media::PackageMediaBinding& binding,
                                                                      const std::vector<std::string>& paths);

Result<std::vector<media::AdmittedMediaPath>> admit_editor_media_paths(const update_safety::UpdateSafety& safety,
                                                                       media::PackageMediaApprovals& approvals,
                                                                       media::LocalMediaRegistry& registry,
                                                                       std::string_view label,
                                                                       const std::vector<std::string>& paths);

}  // namespace vexlo::nle::packages
