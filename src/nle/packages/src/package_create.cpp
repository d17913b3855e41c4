/*
 * Creates a package so that its name appears only once the contents are complete.
 * create_nle_package builds the layout and project file in a hidden staging folder beside the
 * target, then renames that folder to the package's name without replacing anything. If a step
 * fails after staging was made, the staging folder is removed. The reply serializer and the
 * document's text form live here too and are shared with opening.
 */
#include "vexlo/nle/packages/package_create.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "vexlo/core/file_at.h"
#include "vexlo/core/file_publish.h"
#include "vexlo/core/io_error.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/packages/package_files.h"

namespace vexlo::nle::packages {
namespace {

constexpr const char* kCreateCode = "NLE_PACKAGE_CREATE";
// Leftovers of earlier processes with our id can take names; past this many
// the folder is full of them and creating more would never end.
constexpr int kStagingAttempts = 1024;

Error create_error(std::string_view text) { return make_error(kCreateCode, std::string(text)); }

// Publishes the staging folder under the package's name; never over
// anything that appeared there meanwhile.
Status publish_staging(const std::filesystem::path& staging, const std::filesystem::path& package) {
  // One directory handle serves both ends of the rename, so the staging folder must be a sibling
  // of the package. A bare "film.vexlo" has an empty parent and uses the current folder.
  auto dir = fs::open_dir(package.parent_path().empty() ? std::filesystem::path(".") : package.parent_path());
  if (!dir.ok()) return create_error(dir.error().message);
  auto st = fs::publish_no_replace_at(dir->get(), staging.filename().native(), dir->get(), package.filename().native());
  // A failure reported after the rename took effect counts as success, because the package already
  // stands under its name.
  if (st.ok() || fs::is_published_failure(st.error())) return {};
  // Reached when the name was taken between the lstat in create_nle_package and this rename.
  if (io::is_already_exists(st.error())) return create_error(kProjectExists);
  return create_error(st.error().message);
}

Status fill_staging(const std::filesystem::path& staging, const json::Value& document) {
  VX_TRY(create_nle_package_layout(staging));
  return write_package_file_atomically(staging / kProjectFileName, package_document_text(document));
}

}  // namespace

// mediaResources and recovery are left out altogether when there is nothing to tell; the other
// members are always present.
std::string serialize_project_reply(const NleProjectReply& reply) {
  json::Writer w;
  w.begin_object();
  w.member("projectPath", reply.project_path);
  w.member("document", reply.document);
  w.member("recovered", reply.recovered);
  if (!reply.media_resources.empty()) w.member("mediaResources", media::admitted_media_json(reply.media_resources));
  if (reply.recovery) w.member("recovery", *reply.recovery);
  w.end_object();
  return w.take();
}

std::string package_document_text(const json::Value& document) { return json::to_pretty(document); }

Result<std::filesystem::path> create_recording_staging_root(const std::filesystem::path& target) {
  std::filesystem::path parent = target.parent_path();
  // A target with a trailing separator has an empty file name and is refused.
  if (target.filename().empty()) return create_error(kStagingNoParent);
  if (parent.empty()) parent = ".";
  auto dir = fs::open_dir(parent);
  if (!dir.ok()) return create_error("Create NLE recording staging root: " + dir.error().message);
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    const std::string name = ".vexlo-recording-stage-" + std::to_string(current_pid()) + "-" +
                             std::to_string(package_sequence().take_wrapping()) + ".partial";
    // mkdirat fails on a name that exists, so a folder left by another run is never reused.
    // Process 4242 with sequence 7 tries ".vexlo-recording-stage-4242-7.partial".
    if (::mkdirat(dir->get(), name.c_str(), 0777) == 0) {
      // Syncs the parent, which is where the new folder's entry is stored.
      VX_TRY(fs::sync_fd(dir->get()));
      return parent / name;
    }
    if (errno != EEXIST) return create_error("Create NLE recording staging root: " + io::errno_text(errno));
  }
  return create_error("Create unique NLE recording staging root: exhausted attempts");
}

Result<NleProjectReply> create_nle_package(const std::filesystem::path& project_path, const json::Value& document) {
  VX_TRY(validate_nle_document(document));
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(project_path));
  // A dangling link counts as taken as well: the rename below would not
  // replace it either.
  struct stat st {};
  if (::lstat(package.c_str(), &st) == 0) return create_error(kProjectExists);
  VX_ASSIGN_OR_RETURN(std::filesystem::path staging, create_recording_staging_root(package));
  Status built = fill_staging(staging, document);
  if (built.ok()) built = publish_staging(staging, package);
  // The cleanup's own error is dropped so that the caller gets the one that stopped the build.
  if (!built.ok()) {
    std::error_code ec;
    std::filesystem::remove_all(staging, ec);
    return std::move(built).error();
  }
  return NleProjectReply{package.string(), document, false, {}, std::nullopt};
}

}  // namespace vexlo::nle::packages
