// nle_adopt_generated_captions: a caption file the program generated into
// the window's package, adopted and admitted as the window's media.
#include "vexlo/commands/table.h"
#include "vexlo/nle/captions/caption_adoption.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/media/export_destination.h"
#include "vexlo/media/media_states.h"
#include "vexlo/media/package_approvals.h"

namespace vexlo::nle::captions {

using vexlo::nle::packages::normalize_nle_package_path;

namespace {

using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

Result<Reply> adopt_captions(const commands::Window& window, media::PackageMediaApprovals& approvals,
                             media::LocalMediaRegistry& registry, std::string project_path, std::string path) {
  auto package = normalize_nle_package_path(project_path);
  if (!package.ok()) return rejection(package.error().message);
  // Only the window's own package is read: another package's files are
  // refused before anything in them is looked at.
  const std::optional<std::string> root = media::final_path(package->string());
  if (!root) return rejection("MEDIA_PACKAGE_UNAVAILABLE");
  const std::optional<std::string> approved = approvals.package_for(window.label);
  if (!approved || *approved != *root) return rejection("MEDIA_OWNER_PROJECT_MISMATCH");
  auto adopted = adopt_generated_captions(package->string(), path);
  if (!adopted.ok()) return rejection(adopted.error().message);
  auto admitted = admit_adopted_captions(approvals, registry, window.label, package->string(), std::move(*adopted));
  if (!admitted.ok()) return rejection(admitted.error().code);
  return Reply::json_text(serialize_adopted_captions(*admitted));
}

}  // namespace

void register_nle_caption_adoption_commands(commands::CommandTable& table, media::MediaStates& media_states) {
  auto rows = table.with(media_states);
  rows.add("nle_adopt_generated_captions", Mode::Blocking, args("projectPath", "path"), &adopt_captions);
}

}  // namespace vexlo::nle::captions
