/*
 * Proves that the files on disk are still the ones an import recorded, by comparing identities
 * read from open descriptors with those kept in receipts. Before publication,
 * collect_recording_media_files turns the held files into receipts. Afterwards
 * check_recording_package_receipt tests the parent, the package directory and project.json, and
 * verify_recording_package_record runs that check first, then reopens the recorded media files and
 * builds the package record. A matching path alone is not enough, since another file can take the
 * same name.
 */
#include "vexlo/nle/recording_import/package_receipt.h"

#include <fcntl.h>

#include <cerrno>

#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_files.h"

namespace vexlo::nle::recording_import {
namespace {

Error code(const char* c) { return make_error(c, c); }

// O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so a link put in
// the file's place yields the caller's failure code instead of its target's identity.
Result<std::string> identity_of_path(const std::filesystem::path& path, int flags, const char* failure) {
  fs::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return code(failure);
  return media::media_file_identity(fd.get());
}

}  // namespace

// Keeps what stands before the last colon, so "a:b:c" gives "a:b"; a receipt without a colon gives
// an empty string.
std::string receipt_identity(const CheckedWrite& write) {
  const auto colon = write.receipt.rfind(':');
  return colon == std::string::npos ? std::string() : write.receipt.substr(0, colon);
}

Status check_written_file_receipt(const CheckedWrite& write, const std::filesystem::path& path) {
  if (write.receipt.empty() || path.filename().empty()) return code("MEDIA_PROJECT_RECEIPT_REQUIRED");
  // Only the parent is resolved, because resolving the whole path would also follow a link at the
  // file itself. A bare name such as "project.json" has an empty parent, so "." is used.
  auto parent = media::canonical_path((path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path()).string());
  if (!parent.ok()) return code("MEDIA_PROJECT_RECEIPT_REQUIRED");
  if (std::filesystem::path(*parent) / path.filename() != write.published_path)
    return code("MEDIA_PROJECT_OUTPUT_CHANGED");
  VX_ASSIGN_OR_RETURN(std::string id, identity_of_path(path, O_RDONLY, "MEDIA_PROJECT_OUTPUT_CHANGED"));
  if (id != receipt_identity(write)) return code("MEDIA_PROJECT_OUTPUT_CHANGED");
  return ok_status();
}

Result<std::vector<RecordingMediaReceipt>> collect_recording_media_files(std::vector<HeldRecordingFile>& held,
                                                                        const std::filesystem::path& staging_root,
                                                                        const std::filesystem::path& package) {
  std::vector<RecordingMediaReceipt> out;
  // Moving the list into a local closes the remaining descriptors on an early return too, and
  // leaves the caller's list empty whatever the outcome.
  std::vector<HeldRecordingFile> files = std::move(held);
  held.clear();
  for (HeldRecordingFile& file : files) {
    // The held path names the file's future place. With package /v/p, /v/p/media/a.mp4 becomes
    // media/a.mp4, which is then looked up under staging_root; a result starting with ".." lies
    // outside the package and is refused.
    const std::filesystem::path rel = std::filesystem::path(file.path).lexically_relative(package);
    if (rel.empty() || *rel.begin() == "..") return code("RECORDING_PACKAGE_ASSET_CHANGED");
    auto facts = media::read_file_facts(file.fd.get());
    if (!facts.ok() || facts->size != file.byte_length || facts->modified != file.modified)
      return code("RECORDING_PACKAGE_ASSET_CHANGED");
    VX_ASSIGN_OR_RETURN(std::string held_id, media::media_file_identity(file.fd.get()));
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO now has this name.
    VX_ASSIGN_OR_RETURN(auto staged_id,
                        identity_of_path(staging_root / rel, O_RDONLY | O_NONBLOCK, "RECORDING_PACKAGE_ASSET_CHANGED"));
    if (staged_id != held_id) return code("RECORDING_PACKAGE_ASSET_CHANGED");
    out.push_back({file.path, held_id, file.byte_length, file.modified, file.role});
    file.fd.reset();
  }
  return out;
}

Status check_recording_package_receipt(const RecordingPackageReceipt& receipt) {
  const std::filesystem::path package(receipt.package_path);
  fs::UniqueFd dir(::open(package.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!dir.valid()) return code(errno == ELOOP || errno == ENOTDIR ? "RECORDING_PACKAGE_REPARSE" : "RECORDING_PACKAGE_ROOT");
  const std::filesystem::path parent_path = package.parent_path().empty() ? "." : package.parent_path();
  fs::UniqueFd parent(::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return code("RECORDING_PACKAGE_PARENT");
  VX_ASSIGN_OR_RETURN(std::string parent_id, media::media_file_identity(parent.get()));
  if (parent_id != receipt.parent_identity) return code("RECORDING_PACKAGE_PARENT_CHANGED");
  VX_ASSIGN_OR_RETURN(std::string package_id, media::media_file_identity(dir.get()));
  if (package_id != receipt.package_identity) return code("RECORDING_PACKAGE_REPLACED");
  if (receipt.project.receipt.empty()) return code("MEDIA_PROJECT_RECEIPT_REQUIRED");
  // Opening relative to the directory handle checked above keeps the lookup in that directory,
  // even if the package path is renamed meanwhile.
  fs::UniqueFd project(::openat(dir.get(), "project.json", O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!project.valid()) return code("MEDIA_PROJECT_OUTPUT_CHANGED");
  VX_ASSIGN_OR_RETURN(std::string project_id, media::media_file_identity(project.get()));
  if (project_id != receipt_identity(receipt.project)) return code("MEDIA_PROJECT_OUTPUT_CHANGED");
  return ok_status();
}

Result<media::RecordingPackageRecord> verify_recording_package_record(const RecordingPackageReceipt& receipt) {
  VX_TRY(check_recording_package_receipt(receipt));
  auto package = std::make_shared<media::RecordingPackage>();
  package->path = receipt.package_path;
  package->identity = receipt.package_identity;
  package->parent_identity = receipt.parent_identity;
  for (const RecordingMediaReceipt& file : receipt.media) {
    media::HeldMediaSource held;
    held.handle = fs::UniqueFd(::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!held.handle.valid()) return code("RECORDING_PACKAGE_ASSET");
    VX_ASSIGN_OR_RETURN(std::string identity, media::media_file_identity(held.handle.get()));
    if (identity != file.identity) return code("RECORDING_PACKAGE_ASSET_CHANGED");
    held.path = file.path;
    // Size and time are the receipt's values, not fresh readings, so the asset is recorded against
    // what the import saw.
    held.size = file.byte_length;
    held.modified = file.modified;
    held.kind = file.role == RecordingFileRole::Video   ? media::MediaKind::Video
                : file.role == RecordingFileRole::Audio ? media::MediaKind::Audio
                                                        : media::MediaKind::Text;
    VX_ASSIGN_OR_RETURN(media::PackageAssetReceipt asset, media::record_package_asset(std::move(held), package->path));
    package->assets.push_back(std::move(asset));
  }
  const std::filesystem::path project = std::filesystem::path(receipt.package_path) / "project.json";
  VX_ASSIGN_OR_RETURN(std::string binding, media::file_binding(project.string()));
  // The whole receipt string must match here, whereas the check at the start compares only the
  // part before its last colon.
  if (binding != receipt.project.receipt) return code("MEDIA_PROJECT_OUTPUT_CHANGED");
  package->project_receipt = media::ProjectReceipt{project.string(), binding};
  VX_TRY(media::verify_recording_package(*package));
  return media::RecordingPackageRecord(std::move(package));
}

}  // namespace vexlo::nle::recording_import
