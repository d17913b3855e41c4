/*
 * Finds the path behind an open descriptor, renames without replacing an existing target and tells
 * which file system a path or descriptor is on. It asks the kernel directly, through /proc,
 * renameat2 and statfs, and keeps no state. Failed calls come back as an error made from errno, or
 * as nullopt from the file system queries.
 */
#include "vexlo/platform/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "vexlo/core/io_error.h"

namespace vexlo::platform {

// Ties the shared header's numbers to the kernel's, as the values returned by the queries below
// are raw f_type numbers.
static_assert(kNfsFileSystem == NFS_SUPER_MAGIC && kSmbFileSystem == SMB_SUPER_MAGIC &&
              kNinePFileSystem == V9FS_MAGIC && kTmpfsFileSystem == TMPFS_MAGIC && kRamfsFileSystem == RAMFS_MAGIC);

std::string descriptor_reopen_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

Result<std::string> descriptor_path(int fd) {
  // readlink() cuts a long path silently and adds no terminator. With one byte more than PATH_MAX,
  // a completely filled buffer is taken as a cut path.
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink(descriptor_reopen_path(fd).c_str(), buffer.data(), buffer.size());
  if (n < 0) return io::from_errno(errno);
  if (static_cast<std::size_t>(n) >= buffer.size()) return io::other("final path too long");
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The kernel checks and renames in one step: an existing `to` fails with EEXIST, with no gap in
// which another process could create it.
Status rename_no_replace_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  // Through the system call itself: older C libraries have no wrapper.
  if (::syscall(SYS_renameat2, from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) != 0)
    return system_error(errno);
  return {};
}

Status rename_no_replace(const std::string& from, const std::string& to) {
  return rename_no_replace_at(AT_FDCWD, from, AT_FDCWD, to);
}

std::vector<std::string> system_folders() {
  return {"/bin", "/boot", "/dev", "/etc", "/opt", "/proc", "/run", "/sbin", "/srv", "/sys", "/usr", "/var"};
}

std::optional<std::uint64_t> file_system_type(const std::string& path) {
  struct statfs facts {};
  if (::statfs(path.c_str(), &facts) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(facts.f_type);
}

// Answers for the open file itself, even if its path has since been renamed or replaced.
std::optional<std::uint64_t> file_system_type_of(int fd) {
  struct statfs facts {};
  if (::fstatfs(fd, &facts) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(facts.f_type);
}

}  // namespace vexlo::platform
