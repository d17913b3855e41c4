/*
 * Stores one payload, protected by the user's secret store, in a private folder and makes its
 * replacement recoverable after an interruption. bind() checks the folder, derives the label from
 * the policy and takes an exclusive lock that the object keeps; create(), open() and
 * remove_unfinished_creation() all start from it. replace() writes a marker, renames the new blob
 * over the payload, reads it back and then removes the marker. A marker found later means the
 * replacement did not finish: read() and write() refuse, and open() clears it only when the
 * caller's repair check accepts the payload.
 */
#include "vexlo/updater/protected_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/file_at.h"
#include "vexlo/platform/crypto.h"
#include "vexlo/platform/secret_store.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/updater/encoding.h"

namespace vexlo::updater {
namespace {

constexpr std::string_view kLabelPrefix = "vexlo.updater.checkpoint.v1:";
constexpr std::string_view kMarkerText = "replacement pending\n";

std::filesystem::path entry(const std::filesystem::path& folder, std::string_view name) { return folder / name; }

// Returns true only when the bytes are written, synced and the close succeeded. A false result can
// leave a partial file behind, which is why replace() unlinks its temporary file on failure.
// O_NOFOLLOW refuses a symbolic link as the last path component.
bool write_file_synced(const std::filesystem::path& path, std::string_view bytes, int flags) {
  fs::UniqueFd fd(::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return false;
  if (!fs::write_all(fd.get(), bytes).ok()) return false;
  if (::fsync(fd.get()) != 0) return false;
  return fd.close().ok();
}

// Syncing a file does not make its name durable; creating, renaming or removing an entry needs a
// sync of the folder as well.
bool sync_folder(const std::filesystem::path& folder) {
  fs::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && ::fsync(fd.get()) == 0;
}

std::string random_hex() {
  std::uint8_t bytes[16];
  platform::random_bytes(bytes, sizeof bytes);
  return hex_lower(bytes, sizeof bytes);
}

}  // namespace

bool is_protected_folder_entry(std::string_view name) {
  if (name == kFolderLockName || name == kPayloadName || name == kMarkerName) return true;
  // Temporary names are the 32 hex digits from random_hex() (16 bytes, two digits each) plus the
  // suffix. A name with 31 digits, or with an uppercase one, is not recognised.
  if (name.size() != 32 + kPayloadTempSuffix.size() || !name.ends_with(kPayloadTempSuffix)) return false;
  return is_lower_hex(name.substr(0, 32), 32);
}

Result<ProtectedFolder> ProtectedFolder::bind(const std::filesystem::path& folder,
                                              std::string_view policy) {
  if (!is_lower_hex(policy, 64) || !folder.is_absolute()) return folder_fault(UpdateFault::FolderIdentity);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return folder_fault(kFolderUnusable);
  ProtectedFolder opened;
  opened.folder_ = folder;
  opened.label_ = std::string(kLabelPrefix) + std::string(policy);
  opened.lock_ = fs::UniqueFd(
      ::open(entry(folder, kFolderLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!opened.lock_.valid()) return folder_fault(kFolderUnusable);
  // An open-file-description lock: held by this descriptor, refused at once
  // to any other opener, the guardian copy included.
  struct flock lock {};
  // The fields left at zero matter: l_start and l_len of 0 cover the whole file, and
  // open-file-description locks require l_pid to be 0.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(opened.lock_.get(), F_OFD_SETLK, &lock) != 0) return folder_fault(kFolderLocked);
  return opened;
}

bool ProtectedFolder::marker_exists() const {
  struct stat st {};
  // Any lstat error except ENOENT counts as an existing marker. A permission error therefore leads
  // to RecoveryRequired instead of being read as a finished replacement.
  return ::lstat(entry(folder_, kMarkerName).c_str(), &st) == 0 || errno != ENOENT;
}

Result<ProtectedFolder> ProtectedFolder::create(const std::filesystem::path& folder,
                                                std::string_view policy,
                                                std::string_view first_payload) {
  if (!folder.is_absolute()) return folder_fault(UpdateFault::FolderIdentity);
  // mkdir fails on an existing path, so create() does not take over a folder that is already
  // there. A failure after this point leaves the new folder in place, the state that
  // remove_unfinished_creation() handles.
  if (::mkdir(folder.c_str(), 0700) != 0) return folder_fault(kFolderUnusable);
  (void)sync_folder(folder.parent_path());
  VX_ASSIGN_OR_RETURN(auto bound, bind(folder, policy));
  if (bound.marker_exists()) return folder_fault(UpdateFault::RecoveryRequired);
  if (first_payload.empty() || first_payload.size() > kMaxProtectedPayload) return folder_fault(kFolderUnusable);
  VX_TRY(bound.replace(first_payload));
  return bound;
}

bool ProtectedFolder::remove_unfinished_creation(const std::filesystem::path& folder, std::string_view policy) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  auto bound = bind(folder, policy);
  if (!bound) return false;
  // A payload that exists, or whose absence can't be confirmed, means creation got too far to be
  // undone here.
  if (::lstat(entry(folder, kPayloadName).c_str(), &st) == 0 || errno != ENOENT) return false;
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // Names are collected first and deleted after the loop, so one unknown entry leaves the whole
    // folder untouched.
    if (!is_protected_folder_entry(name)) return false;
    if (name != kFolderLockName) entries.push_back(e.path());
  }
  if (ec) return false;
  for (const auto& path : entries)
    if (::unlink(path.c_str()) != 0) return false;
  // The lock goes last, still held, then the empty folder.
  if (::unlink(entry(folder, kFolderLockName).c_str()) != 0 || ::rmdir(folder.c_str()) != 0) return false;
  (void)sync_folder(folder.parent_path());
  runtime::record_diagnostic_event("updater", "protected-folder-unfinished-removed", {{"folder", folder.string()}});
  return true;
}

Result<ProtectedFolder> ProtectedFolder::open(const std::filesystem::path& folder,
                                              std::string_view policy,
                                              const PayloadRepairCheck& repair) {
  VX_ASSIGN_OR_RETURN(auto bound, bind(folder, policy));
  if (bound.marker_exists()) {
    // Under the folder lock: the rename either happened or not, so the
    // payload is the old record or the new one when it reads as one.
    auto payload = repair ? bound.read_blob() : Result<std::string>(folder_fault(UpdateFault::RecoveryRequired));
    // Without a repair check, payload already holds a fault, so the empty function is not called.
    const bool whole = payload.ok() && repair(*payload);
    if (payload.ok()) platform::wipe_secret(*payload);
    if (!whole) return folder_fault(UpdateFault::RecoveryRequired);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(kPayloadTempSuffix) && is_protected_folder_entry(name)) ::unlink(e.path().c_str());
    }
    // The marker goes after the leftover temporary files. If the process stops in between, the
    // next open() still sees the marker and repeats the repair.
    if (::unlink(entry(folder, kMarkerName).c_str()) != 0) return folder_fault(UpdateFault::RecoveryRequired);
    (void)sync_folder(folder);
    runtime::record_diagnostic_event("updater", "protected-folder-repaired", {{"folder", folder.string()}});
  }
  // Opening succeeds only if the payload can be read and unprotected under this label; the plain
  // text is needed for nothing else and is wiped at once.
  VX_ASSIGN_OR_RETURN(auto payload, bound.read());
  platform::wipe_secret(payload);
  return bound;
}

Result<std::string> ProtectedFolder::read_blob() const {
  auto blob = fs::read_file_bounded(entry(folder_, kPayloadName), kMaxProtectedBlob);
  if (!blob) return folder_fault(kFolderUnusable);
  auto store = platform::SecretStore::for_current_user();
  if (!store) {
    platform::wipe_secret(*blob);
    return folder_fault(kFolderUnusable);
  }
  auto plain = store->unprotect(*blob, label_);
  platform::wipe_secret(*blob);
  if (!plain) return folder_fault(kFolderUnusable);
  return std::move(*plain);
}

Result<std::string> ProtectedFolder::read() const {
  if (unfinished_ || marker_exists()) return folder_fault(UpdateFault::RecoveryRequired);
  return read_blob();
}

Status ProtectedFolder::write(std::string_view payload) {
  // The two tests cover different cases: unfinished_ remembers a failed replace() in this object,
  // even if the marker was never written, while the marker on disk also speaks for earlier
  // processes.
  if (unfinished_ || marker_exists()) return folder_fault(UpdateFault::RecoveryRequired);
  if (payload.empty() || payload.size() > kMaxProtectedPayload) return folder_fault(kFolderUnusable);
  return replace(payload);
}

Status ProtectedFolder::replace(std::string_view payload) {
  // Set before the first step and cleared after the last, so each early return below leaves it
  // set. After one failed replacement this object refuses read() and write(); recovery goes
  // through open() on the folder.
  unfinished_ = true;
  if (!write_file_synced(entry(folder_, kMarkerName), kMarkerText, O_CREAT | O_TRUNC))
    return folder_fault(kFolderUnusable);
  (void)sync_folder(folder_);
  auto store = platform::SecretStore::for_current_user();
  if (!store) return folder_fault(kFolderUnusable);
  auto blob = store->protect(payload, label_);
  if (!blob) return folder_fault(kFolderUnusable);
  const std::filesystem::path temp = entry(folder_, random_hex() + std::string(kPayloadTempSuffix));
  // The blob is complete and synced before the rename, and the rename swaps the name atomically,
  // so the payload name leads to the old record or the new one, not to a half-written one.
  const bool placed = write_file_synced(temp, *blob, O_CREAT | O_EXCL) &&
                      ::rename(temp.c_str(), entry(folder_, kPayloadName).c_str()) == 0 && sync_folder(folder_);
  platform::wipe_secret(*blob);
  // This can also be reached after a successful rename whose folder sync failed. The payload is
  // then already the new one, the unlink finds no temporary file, and the marker stays.
  if (!placed) {
    ::unlink(temp.c_str());
    return folder_fault(kFolderUnusable);
  }
  // Uses read_blob() because read() would refuse while unfinished_ is set and the marker exists.
  VX_ASSIGN_OR_RETURN(auto back, read_blob());
  const bool same = back == payload;
  platform::wipe_secret(back);
  if (!same) return folder_fault(UpdateFault::RecoveryRequired);
  // Removing the marker completes the replacement, so it has to come after the read back has
  // matched.
  if (::unlink(entry(folder_, kMarkerName).c_str()) != 0) return folder_fault(kFolderUnusable);
  (void)sync_folder(folder_);
  unfinished_ = false;
  return {};
}

}  // namespace vexlo::updater
