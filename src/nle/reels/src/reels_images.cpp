/*
 * Stores PNG bytes as a new file in the assets folder of a saved Reels package and returns the
 * path the media registry admitted for the window. An update-safety lease is opened before
 * anything else, and the checks on package, bytes, window session and approval all run under it.
 * Only then is the lease handed to the publishing call, which receives the bytes. If a check
 * refuses first, the lease is still held here and is finished after the checks.
 */
#include "vexlo/nle/reels/reels_images.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "vexlo/core/io_error.h"
#include "vexlo/media/package_admission.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/reels/package_naming.h"
#include "vexlo/nle/reels/png_check.h"
#include "vexlo/nle/reels/project_document.h"
#include "vexlo/nle/reels/reels_sessions.h"
#include "vexlo/runtime/publication.h"
#include "vexlo/update_safety/native_publication.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::reels {

using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::saving::DocumentWriteGuard;
using vexlo::nle::saving::refuse;
using vexlo::nle::saving::same_path;

namespace {

namespace us = update_safety;

constexpr std::string_view kSaveFirstText = "Save the Reels project first";

Error message_of(const Error& error) { return refuse(text_of_error(error)); }

// stat follows links, so a link to a regular file counts as one. A missing file or a failed call
// reads as false.
bool plain_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes the file written at `path` when it is still that very file.
void remove_written(const std::filesystem::path& path, const struct stat& written) {
  // Device and inode together identify a file, so another file that has taken the name since then
  // does not match and stays. lstat looks at the name itself, not at a link's target.
  struct stat now {};
  if (::lstat(path.c_str(), &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino)
    (void)::unlink(path.c_str());
}

}  // namespace

Result<media::AdmittedMediaPath> store_reels_image(const ReelsServices& s, std::string_view label,
                                                      const std::string& project_path, std::string_view bytes) {
  if (!s.saving.safety) return refuse("PUBLICATION_NOT_CONFIGURED");
  auto started = us::publish_native_image(*s.saving.safety);
  if (!started.ok()) return message_of(started.error());
  // Kept in an optional so that the code after the lambda can tell whether the lease was handed on
  // or still has to be finished.
  std::optional<us::UpdateLease> lease(std::move(started).value());
  // The lambda gives its many early returns one common exit, so a refused check cannot skip the
  // lease handling below it.
  auto stored = [&]() -> Result<media::AdmittedMediaPath> {
    auto normalized = normalize_nle_package_path(project_path);
    if (!normalized.ok()) return message_of(normalized.error());
    VX_ASSIGN_OR_RETURN(std::filesystem::path package, canonical_existing(*normalized));
    if (!plain_file(package / kReelsFileName)) return refuse(std::string(kSaveFirstText));
    VX_TRY(check_png_image(bytes));
    VX_ASSIGN_OR_RETURN(std::optional<json::Value> document, read_reels_project(package));
    if (!document) return refuse(std::string(kSaveFirstText));
    // The guard lives until the lambda returns, so it covers publishing, admission and the removal
    // of a refused image.
    VX_ASSIGN_OR_RETURN(DocumentWriteGuard guard, claim_reels_package_for_window(s, label, package));
    if (!s.approvals || !s.registry) return refuse("MEDIA_OWNER_PROJECT_MISMATCH");
    const std::optional<std::string> approved = media::package_approval_for(*s.approvals, label);
    // A window approved for one package cannot store an image in another, even if it passes that
    // package's path.
    if (!approved || !same_path(*approved, package)) return refuse("MEDIA_OWNER_PROJECT_MISMATCH");
    const std::filesystem::path folder = package / "assets";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return refuse(io::errno_text(ec.value()));
    auto name = runtime::publication_temp_name("clipboard", "png");
    if (!name.ok()) return message_of(name.error());
    const std::filesystem::path destination = folder / *name;
    us::UpdateLease handed = std::move(*lease);
    // A moved-from optional still counts as filled. Without the reset, the code after the lambda
    // would finish a lease that has already been given away.
    lease.reset();
    if (auto published = us::prepare_native_image_destination(std::move(handed), *s.saving.safety,
                                                                   destination.string(), bytes);
        !published.ok())
      return message_of(published.error());
    struct stat written {};
    // Recorded before admission, so that a later removal can compare against the file as it was
    // right after publishing.
    const bool known = ::lstat(destination.c_str(), &written) == 0;
    auto admitted = media::admit_approved_package_file(*s.approvals, *s.registry, label, package.string(),
                                                       destination.string(), "image");
    if (!admitted.ok()) {
      // Nothing names an image the registry refused: it goes again.
      if (known) remove_written(destination, written);
      return message_of(admitted.error());
    }
    return std::move(admitted).value();
  }();
  if (lease) {
    // Reached only when a check refused before the hand-over. If finishing fails too, that error
    // is returned in place of the refusal.
    if (auto finished = us::finish_native_image_publication(std::move(*lease)); !finished.ok())
      return message_of(finished.error());
  }
  return stored;
}

}  // namespace vexlo::nle::reels
