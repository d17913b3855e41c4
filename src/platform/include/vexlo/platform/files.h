#pragma once
// Files as the system holds them: the path behind an open descriptor, a
// rename that never replaces, and the kind of file system a file lies on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/platform/system_error.h"

namespace vexlo::platform {

// A path through which the calling process opens again what its descriptor
// `fd` refers to: the same file even after it was renamed or replaced. Given
// to a child program, it names the child's own descriptor of that number.
std::string descriptor_reopen_path(int fd);

// The path the system gives for what descriptor `fd` refers to now. A file
// deleted meanwhile, a pipe or a socket gets a text that is no absolute
// path; a path longer than the system's limit fails.
Result<std::string> descriptor_path(int fd);

// Renames `from` (relative to folder descriptor `from_dir`) to `to`
// (relative to `to_dir`) only when `to` does not exist yet, in one step.
// Fails with a system_error (EEXIST when `to` exists; EINVAL or ENOSYS where
// the file system or kernel cannot rename so).
Status rename_no_replace_at(int from_dir, const std::string& from, int to_dir, const std::string& to);
// The same for two paths, relative ones to the current folder.
Status rename_no_replace(const std::string& from, const std::string& to);

// The system's own top folders, which hold programs, devices, settings and
// the kernel's views rather than anyone's files (the /lib* family left to a
// prefix check).
std::vector<std::string> system_folders();

// The system's number for the kind of file system that holds `path`, or the
// file open as `fd`; nothing when it cannot be asked.
std::optional<std::uint64_t> file_system_type(const std::string& path);
std::optional<std::uint64_t> file_system_type_of(int fd);

// Those numbers for the kinds that callers tell apart by name.
inline constexpr std::uint64_t kNfsFileSystem = 0x6969;
inline constexpr std::uint64_t kSmbFileSystem = 0x517B;
inline constexpr std::uint64_t kNinePFileSystem = 0x01021997;
inline constexpr std::uint64_t kTmpfsFileSystem = 0x01021994;
inline constexpr std::uint64_t kRamfsFileSystem = 0x858458F6;

}  // namespace vexlo::platform
