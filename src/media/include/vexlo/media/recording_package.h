#pragma once
// Recording packages: the editor project folder a presentation recording
// becomes ("project.json", "media/owned/<files>"), with a record of exactly
// what the program produced, so that it can prove later that the folder on
// disk is still that package: nothing swapped, added behind a link or
// rewritten.
//
// Who calls what:
//   - the recording import builds the record: package_container_identity of
//     the package and of its parent, record_package_asset for every medium
//     it placed in media/owned, check_project_receipt for the document it
//     wrote, then verify_recording_package before handing the record on;
//   - the recording engine runs verify_recording_package when it records the
//     package as its output; reopening a package runs it again;
//   - the recording's finalisation runs grant_recording_package.
// Every check only reads; none repairs or deletes anything.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_types.h"

namespace vexlo::media {

struct ProjectReceipt {
  std::string path;      // canonical path of project.json
  std::string identity;  // file identity ":" SHA-256 of the whole file (file_binding)
};

struct PackageAssetReceipt {
  std::string path;  // inside media/owned
  UnixNanos modified = 0;
  std::string identity;
  std::string digest;  // SHA-256, lower-case hex
  std::string owned_identity;
  std::string media_identity;
  std::uint64_t length = 0;
  MediaKind role = MediaKind::Video;
};

// Immutable once built; shared between the engine's state, checks and holds
// (compared by identity of the shared record, not by path).
struct RecordingPackage {
  std::string path;
  std::string identity;
  std::string parent_identity;
  std::vector<PackageAssetReceipt> assets;
  std::optional<ProjectReceipt> project_receipt;
};
using RecordingPackageRecord = std::shared_ptr<const RecordingPackage>;

// Identity of a real folder (RECORDING_PACKAGE_CONTAINER; a link is
// RECORDING_PACKAGE_REPARSE).
Result<std::string> package_container_identity(std::string_view folder);
// SHA-256 of exactly `length` bytes read through a new reader of `fd`
// (RECORDING_PACKAGE_READ; RECORDING_PACKAGE_ASSET_CHANGED when shorter or
// of another length).
Result<std::string> package_asset_digest(int fd, std::uint64_t length);
// The receipt of one medium the import placed directly in media/owned
// (`asset` consumed; its kind is the receipt's role).
Result<PackageAssetReceipt> record_package_asset(HeldMediaSource asset, std::string_view package);
// The medium, still exactly as received, opened for reading.
Result<HeldMediaSource> verify_package_asset(const PackageAssetReceipt& receipt);
// Folders, parent and every medium as recorded: RECORDING_PACKAGE_ROOT,
// _PARENT, _PARENT_CHANGED, _REPLACED, _REPARSE and the asset codes.
Status verify_recording_package_layout(const RecordingPackage& package);
// The layout plus the project document (MEDIA_PROJECT_RECEIPT_REQUIRED,
// MEDIA_PROJECT_OUTPUT_CHANGED).
Status verify_recording_package(const RecordingPackage& package);
// The receipt's identity while `document` is still the file it describes.
Result<std::string> check_project_receipt(const std::optional<ProjectReceipt>& receipt, std::string_view document);
// Registers the package as a grant-store project and grants each medium as
// produced media (RECORDING_PACKAGE_ASSET_HASH for a digest that is not 64
// hex digits, before anything is written for that medium); verifies the
// package before and after.
Status grant_recording_package(const RecordingPackage& package, MediaGrantStore& store);

}  // namespace vexlo::media
