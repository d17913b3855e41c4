#pragma once
// Holds on a finished recording's package while an update is installed.
// After the owners have saved for an update operation, the installer's
// preflight takes a hold on the package of a finished presentation
// recording (its folders, project document and media files) and rechecks it
// for the operation of the installation.
//
// Linux cannot refuse other programs' writes on open files, so the held
// descriptors keep the objects themselves and each file is held under a
// read lease, refused while anyone writes it; every check proves the
// package unchanged again (identity, size, time and digest of every medium)
// and that the update phase is still "saved" for the hold's operation.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/recording_package.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::media {

enum class PackageHoldKind { Full, AssetsOnly };

struct PackageHold {
  std::vector<fs::UniqueFd> handles;  // parent, package, media, media/owned, [project.json], media files
  RecordingPackageRecord package;
  update_safety::UpdateSafety safety;
  std::uint64_t operation = 0;
  PackageHoldKind kind = PackageHoldKind::Full;
};

// The update phase is "saved" for `operation` (an unreadable phase is not).
bool update_saved_for(const update_safety::UpdateSafety& safety, std::uint64_t operation);

// The preparation's deadline enforced, then the phase still "saved" for
// `operation`; a refusal's debug text follows the caller's prefix.
struct SavedOperationTexts {
  std::string_view deadline, phase, changed;
};
Status check_saved_operation(const update_safety::UpdateSafety& safety, std::uint64_t operation,
                             const SavedOperationTexts& texts);

// A real file or folder at its canonical place, held open, a file under a
// read lease (RECORDING_PACKAGE_HOLD, also while the file is open for
// writing anywhere; RECORDING_PACKAGE_REPARSE for a link).
Result<fs::UniqueFd> hold_package_path(std::string_view path, bool folder);

// RECORDING_PACKAGE_OPERATION unless the phase is "saved" for `operation`,
// then verify_recording_package and the holds.
Result<PackageHold> hold_recording_package(const RecordingPackageRecord& package,
                                           const update_safety::UpdateSafety& safety, std::uint64_t operation);
// The same without the project document (a package the editor adopted):
// RECORDING_ASSETS_OPERATION and verify_recording_package_layout.
Result<PackageHold> hold_recording_assets(const RecordingPackageRecord& package,
                                          const update_safety::UpdateSafety& safety, std::uint64_t operation);
Status recheck_recording_package_hold(const PackageHold& hold, std::uint64_t operation);
Status recheck_recording_assets_hold(const PackageHold& hold, std::uint64_t operation);

// What the update preflight reads of the camera spool owner, under the
// owner's own lock (taken before the update-safety lock).
struct CameraSpoolOwner {
  std::mutex mutex;
  bool poisoned = false;                           // a holder panicked
  std::optional<std::uint64_t> closed_for_update;  // the operation it was closed for
  std::optional<std::uint64_t> active_generation;  // a camera recording runs
};

// The owner is closed for `operation` with no camera generation active and
// the phase is still "saved" for it. Messages: "Camera owner poisoned",
// "Camera spool owner changed", "Camera update deadline: ...",
// "Camera update phase: ...", "Camera update operation changed".
Status check_camera_spool_owner(CameraSpoolOwner& owner, std::uint64_t operation,
                                const update_safety::UpdateSafety& safety);

}  // namespace vexlo::media
