/*
 * Asks the file system how much space is free for a recording and compares that with the space
 * required, returning an error that carries both numbers when it falls short.
 */
#include "vexlo/recording/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vexlo::recording {

Result<std::uint64_t> query_free_disk_space(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path asked = path;
  // The recording file may not exist yet, and statvfs fails on a missing path, so its folder is
  // asked instead.
  if (!std::filesystem::is_directory(path, ec) && path.has_parent_path() && path.parent_path() != path)
    asked = path.parent_path();
  struct statvfs info {};
  if (::statvfs(asked.c_str(), &info) != 0)
    return make_error(kDiskSpaceError, std::string("query free disk space: ") + std::strerror(errno));
  // f_bavail leaves out blocks reserved for privileged users. It is counted in units of f_frsize.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

Status check_free_disk_space(std::uint64_t available, std::uint64_t required) {
  // Exactly enough space passes.
  if (available >= required) return {};
  return make_error(kDiskSpaceError,
                    "not enough disk space for recording: " + std::to_string(available / 1'000'000) + " MB available, " +
                        std::to_string(required / 1'000'000) + " MB required",
                    DiskSpaceShortfall{available, required});
}

Status ensure_free_disk_space(const std::filesystem::path& path, std::uint64_t required) {
  VX_ASSIGN_OR_RETURN(const std::uint64_t available, query_free_disk_space(path));
  return check_free_disk_space(available, required);
}

}  // namespace vexlo::recording
