#pragma once
// Reads that state their limit. A file over the limit is refused from its
// size before a byte is read, and a file that grows while it is read is
// refused too (the read stops at limit + 1 bytes), so no reader ever holds
// more than its limit in memory.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::fs {

// Error code of a file over the limit; the message names the limit:
// "File is larger than the limit of N bytes".
inline constexpr const char* kFileTooLarge = "FILE_TOO_LARGE";

// Whole content of the regular file at `path` (a symbolic link as the last
// component is refused, kSymlink; a folder or device, kInvalidInput).
Result<std::string> read_file_bounded(const std::filesystem::path& path, std::uint64_t limit);
// The same for `name` inside the open folder `dir`.
Result<std::string> read_at_bounded(int dir, std::string_view name, std::uint64_t limit);
// From the current position of an open file to its end.
Result<std::string> read_fd_bounded(int fd, std::uint64_t limit);

}  // namespace vexlo::fs
