#include "vexlo/updater/guardian_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "vexlo/core/digest.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/updater/guardian_records.h"

namespace vexlo::updater {
namespace {

constexpr std::size_t kCopyBlock = 65536;

std::optional<FileId> id_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

bool usable_base(const char* value) {
  if (!value || value[0] != '/') return false;
  struct stat st {};
  if (::stat(value, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  struct statvfs vfs {};
  return ::statvfs(value, &vfs) == 0 && !(vfs.f_flag & ST_NOEXEC);
}

// Reads the whole descriptor from the start into `hasher`; false on error.
bool hash_all(int fd, Hasher& hasher, const std::function<bool(std::string_view)>& sink = nullptr) {
  std::string block(kCopyBlock, '\0');
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, block.data(), block.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    const std::string_view piece(block.data(), static_cast<std::size_t>(n));
    hasher.update(piece);
    if (sink && !sink(piece)) return false;
    offset += n;
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void record_guardian_cleanup_unconfirmed() {
  runtime::record_diagnostic_event("updater", "guardian-helper-cleanup-unconfirmed", nlohmann::json::object());
}

bool guardian_file_name_allowed(std::string_view name) {
  if (name == kGuardianImageName) return true;
  if (name.find('/') != std::string_view::npos || name.size() > 255) return false;
  return name.substr(0, 3) == "lib" && name.find(".so") != std::string_view::npos;
}

std::optional<std::filesystem::path> guardian_temp_base() {
  for (const char* value : {static_cast<const char*>(std::getenv("XDG_RUNTIME_DIR")),
                            static_cast<const char*>(std::getenv("TMPDIR")), "/tmp"})
    if (usable_base(value)) return std::filesystem::path(value);
  return std::nullopt;
}

Result<GuardianFolder> GuardianFolder::create(const std::filesystem::path& temp, std::string_view nonce) {
  if (!handoff_nonce_well_formed(nonce)) return code_only(kGuardianNonceFailed);
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::canonical(temp, ec);
  if (ec || !base.is_absolute()) return code_only(kGuardianTempInvalid);
  std::string_view bare = nonce;
  while (!bare.empty() && (bare.front() == '{' || bare.front() == '}')) bare.remove_prefix(1);
  while (!bare.empty() && (bare.back() == '{' || bare.back() == '}')) bare.remove_suffix(1);
  GuardianFolder folder;
  folder.path_ = base / (std::string(kGuardianFolderPrefix) + std::string(bare));
  // One level, failing when anything has the name already.
  if (::mkdir(folder.path_.c_str(), 0700) != 0) return code_only(kGuardianTempFailed);
  folder.dir_ = fs::UniqueFd(::open(folder.path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.dir_.valid()) return code_only(kGuardianCleanupUncertain);
  struct stat st {};
  if (::fstat(folder.dir_.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    folder.dir_.reset();
    return code_only(kGuardianCleanupUncertain);
  }
  folder.dir_id_ = {st.st_dev, st.st_ino};
  return folder;
}

Result<void> GuardianFolder::copy_in(const std::filesystem::path& source, std::string_view name) {
  if (in_use_ || !dir_.valid() || !guardian_file_name_allowed(name) || record_.count(std::string(name)))
    return code_only(kGuardianCopyFailed);
  fs::UniqueFd from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!from.valid()) return code_only(kGuardianImageFailed);
  struct stat src {};
  if (::fstat(from.get(), &src) != 0 || !S_ISREG(src.st_mode)) return code_only(kGuardianImageFailed);
  const mode_t mode = name == kGuardianImageName ? 0700 : 0600;
  fs::UniqueFd to(::openat(dir_.get(), std::string(name).c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!to.valid()) return code_only(kGuardianCopyFailed);
  auto id = id_of(to.get());
  if (!id) return code_only(kGuardianCleanupUncertain);
  // Remembered before any byte is written: a half copy is removed with the rest.
  record_[std::string(name)] = *id;
  Hasher read_digest(DigestKind::Sha256);
  bool write_failed = false;
  if (!hash_all(from.get(), read_digest, [&](std::string_view piece) {
        write_failed = !write_all(to.get(), piece);
        return !write_failed;
      }))
    return code_only(write_failed ? kGuardianCopyFailed : kGuardianImageFailed);
  if (::fchmod(to.get(), mode) != 0 || ::fsync(to.get()) != 0 || !to.close().ok())
    return code_only(kGuardianCopyFailed);
  fs::UniqueFd back(::openat(dir_.get(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!back.valid()) return code_only(kGuardianCopyFailed);
  auto back_id = id_of(back.get());
  Hasher copy_digest(DigestKind::Sha256);
  if (!back_id || !hash_all(back.get(), copy_digest)) return code_only(kGuardianCopyFailed);
  if (!(*back_id == *id) || copy_digest.finish_hex() != read_digest.finish_hex())
    return code_only(kGuardianCopyChanged);
  held_.push_back(std::move(back));
  return {};
}

Result<void> GuardianFolder::clean() {
  if (in_use_) return code_only(kGuardianCleanupRunning);
  if (!dir_.valid()) return {};
  held_.clear();
  // The path must still name the folder that was made.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(FileId{st.st_dev, st.st_ino} == dir_id_))
    return code_only(kGuardianCleanupUncertain);
  const int listing = ::openat(dir_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return code_only(kGuardianCleanupUncertain);
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return code_only(kGuardianCleanupUncertain);
  }
  std::vector<std::string> names;
  bool doubt = false;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto known = record_.find(name);
    struct stat est {};
    if (known == record_.end() || ::fstatat(dir_.get(), name.c_str(), &est, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(est.st_mode) || !(FileId{est.st_dev, est.st_ino} == known->second))
      doubt = true;
    names.push_back(name);
  }
  if (errno != 0) doubt = true;
  ::closedir(dir);
  if (doubt || names.size() != record_.size()) return code_only(kGuardianCleanupUncertain);
  for (const std::string& name : names)
    if (::unlinkat(dir_.get(), name.c_str(), 0) != 0) return code_only(kGuardianCleanupUncertain);
  if (::rmdir(path_.c_str()) != 0) return code_only(kGuardianCleanupUncertain);
  dir_.reset();
  record_.clear();
  return {};
}

GuardianFolder::~GuardianFolder() {
  if (!dir_.valid()) return;
  if (!in_use_ && !clean().ok()) record_guardian_cleanup_unconfirmed();
}

void remove_own_guardian_folder(const std::filesystem::path& folder) {
  fs::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!dir.valid() || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid() ||
      folder.filename().string().rfind(kGuardianFolderPrefix, 0) != 0) {
    record_guardian_cleanup_unconfirmed();
    return;
  }
  const int listing = ::dup(dir.get());
  DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!d) {
    if (listing >= 0) ::close(listing);
    record_guardian_cleanup_unconfirmed();
    return;
  }
  std::vector<std::string> names;
  bool doubt = false;
  while (dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat est {};
    if (!(guardian_file_name_allowed(name) || name == kExitReceiptName) ||
        ::fstatat(dir.get(), name.c_str(), &est, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(est.st_mode) ||
        est.st_nlink != 1)
      doubt = true;
    names.push_back(name);
  }
  ::closedir(d);
  if (doubt) {
    record_guardian_cleanup_unconfirmed();
    return;
  }
  for (const std::string& name : names) ::unlinkat(dir.get(), name.c_str(), 0);
  if (::rmdir(folder.c_str()) != 0) record_guardian_cleanup_unconfirmed();
}

}  // namespace vexlo::updater
