/*
 * Holds a recording package open during the saved phase of an update and checks that phase for
 * others. take_hold verifies the package, opens its folders and files, then verifies again through
 * the matching recheck function, which callers can also run later. A full hold includes
 * project.json, while an assets-only hold leaves it out both when opening and when rechecking.
 */
#include "vexlo/media/recording_holds.h"

#include <fcntl.h>

#include "vexlo/media/media_files.h"
#include "vexlo/media/media_paths.h"

namespace vexlo::media {

// A phase that cannot be read counts as not saved, so callers refuse when in doubt.
bool update_saved_for(const update_safety::UpdateSafety& safety, std::uint64_t operation) {
  auto phase = safety.snapshot_update_phase();
  return phase.ok() && phase->is(update_safety::UpdatePhase::Name::Saved, operation);
}

namespace {

Result<PackageHold> take_hold(const RecordingPackageRecord& package, const update_safety::UpdateSafety& safety,
                              std::uint64_t operation, PackageHoldKind kind) {
  const bool full = kind == PackageHoldKind::Full;
  const char* operation_code = full ? "RECORDING_PACKAGE_OPERATION" : "RECORDING_ASSETS_OPERATION";
  // The record is tested for null here, and the recheck functions rely on that when they
  // dereference hold.package.
  if (!package || !update_saved_for(safety, operation)) return media_error(operation_code);
  VX_TRY(full ? verify_recording_package(*package) : verify_recording_package_layout(*package));
  std::string_view parent = path_parent(package->path);
  if (parent.empty()) return media_error("RECORDING_PACKAGE_PARENT");
  PackageHold hold{{}, package, safety, operation, kind};
  const std::string media = join_media_path(package->path, "media");
  // The flag says whether the path must be a folder. With two assets a full hold opens four
  // folders, project.json and two files, seven handles in all; an assets-only hold opens six.
  std::vector<std::pair<std::string, bool>> paths = {
      {std::string(parent), true}, {package->path, true}, {media, true}, {join_media_path(media, "owned"), true}};
  if (full) paths.emplace_back(join_media_path(package->path, "project.json"), false);
  for (const PackageAssetReceipt& receipt : package->assets) paths.emplace_back(receipt.path, false);
  hold.handles.reserve(paths.size());
  for (const auto& [path, folder] : paths) {
    // If one path fails, the function returns and the handles already gathered in `hold` are
    // closed with it.
    VX_ASSIGN_OR_RETURN(fs::UniqueFd handle, hold_package_path(path, folder));
    hold.handles.push_back(std::move(handle));
  }
  // The first verification ran before anything was open. This second one catches a file or folder
  // swapped in between.
  VX_TRY(full ? recheck_recording_package_hold(hold, operation) : recheck_recording_assets_hold(hold, operation));
  return hold;
}

}  // namespace

// Opens one path without following a link, proves that the descriptor lies at the canonical path,
// and for a file adds the lease.
Result<fs::UniqueFd> hold_package_path(std::string_view path, bool folder) {
  int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0);
  int raw = ::open(std::string(path).c_str(), flags);
  if (raw < 0) {
    // The failed open does not say clearly whether a link was the cause. O_PATH with O_NOFOLLOW
    // can open the link itself, so this probe serves only to choose the error code.
    int link = ::open(std::string(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link >= 0) {
      fs::UniqueFd probe(link);
      auto facts = read_file_facts(link);
      if (facts.ok() && facts->symlink) return media_error("RECORDING_PACKAGE_REPARSE");
    }
    return media_error("RECORDING_PACKAGE_HOLD");
  }
  fs::UniqueFd handle(raw);
  auto facts = read_file_facts(handle.get());
  if (!facts.ok()) return media_error("RECORDING_PACKAGE_HOLD");
  if (facts->symlink) return media_error("RECORDING_PACKAGE_REPARSE");
  auto canonical = canonical_path(path);
  if (!canonical.ok()) return media_error("RECORDING_PACKAGE_HOLD");
  VX_TRY(verify_final_media_path(handle.get(), *canonical));
  // Folders are returned as they are, because Linux grants leases on regular files only.
  if (folder) return handle;
  // A file is held under a read lease, which the kernel refuses while any
  // program has it open for writing: a file someone is still writing is not
  // held.
  auto frozen = freeze_for_reading(handle.get());
  if (!frozen.ok()) return media_error("RECORDING_PACKAGE_HOLD");
  return std::move(frozen->fd);
}

Result<PackageHold> hold_recording_package(const RecordingPackageRecord& package,
                                           const update_safety::UpdateSafety& safety, std::uint64_t operation) {
  return take_hold(package, safety, operation, PackageHoldKind::Full);
}

Result<PackageHold> hold_recording_assets(const RecordingPackageRecord& package,
                                          const update_safety::UpdateSafety& safety, std::uint64_t operation) {
  return take_hold(package, safety, operation, PackageHoldKind::AssetsOnly);
}

Status recheck_recording_package_hold(const PackageHold& hold, std::uint64_t operation) {
  if (operation != hold.operation || !update_saved_for(hold.safety, operation))
    return media_error("RECORDING_PACKAGE_OPERATION");
  return verify_recording_package(*hold.package);
}

// Checks the layout and the assets but not project.json, so a changed project document does not
// break this kind of hold.
Status recheck_recording_assets_hold(const PackageHold& hold, std::uint64_t operation) {
  if (operation != hold.operation || !update_saved_for(hold.safety, operation))
    return media_error("RECORDING_ASSETS_OPERATION");
  return verify_recording_package_layout(*hold.package);
}

// The lock is kept until the phase check has finished, so the owner's fields cannot change under
// the mutex in the meantime. The spool must be closed for exactly this operation and have no
// active generation.
Status check_camera_spool_owner(CameraSpoolOwner& owner, std::uint64_t operation,
                                const update_safety::UpdateSafety& safety) {
  std::lock_guard lock(owner.mutex);
  if (owner.poisoned) return media_error("Camera owner poisoned");
  if (owner.closed_for_update != operation || owner.active_generation) return media_error("Camera spool owner changed");
  return check_saved_operation(safety, operation,
                               {"Camera update deadline: ", "Camera update phase: ", "Camera update operation changed"});
}

// The deadline is tested before the phase. The first two texts are prefixes to the underlying
// error, while `changed` stands alone because a phase that was read but does not match brings no
// error of its own.
Status check_saved_operation(const update_safety::UpdateSafety& safety, std::uint64_t operation,
                             const SavedOperationTexts& texts) {
  if (auto deadline = safety.enforce_preparation_deadline(operation); !deadline.ok())
    return media_error(std::string(texts.deadline) + text_of_error(deadline.error()));
  auto phase = safety.snapshot_update_phase();
  if (!phase.ok()) return media_error(std::string(texts.phase) + text_of_error(phase.error()));
  if (!phase->is(update_safety::UpdatePhase::Name::Saved, operation)) return media_error(texts.changed);
  return {};
}

}  // namespace vexlo::media
