/*
 * Reads a descriptor or file whole into memory under a byte limit. The path form opens the parent
 * folder, then the name inside it, and ends in the descriptor form, where the limit is enforced
 * twice: on the size reported beforehand and on the bytes that really arrive.
 */
#include "vexlo/core/bounded_read.h"

#include <unistd.h>

#include <cerrno>

#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"

namespace vexlo::fs {
namespace {

Error too_large(std::uint64_t limit) {
  return Error{kFileTooLarge, "File is larger than the limit of " + std::to_string(limit) + " bytes"};
}

}  // namespace

Result<std::string> read_fd_bounded(int fd, std::uint64_t limit) {
  VX_ASSIGN_OR_RETURN(FileStat st, stat_fd(fd));
  std::uint64_t expected = 0;
  if (st.type == FileType::Regular) {
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    std::uint64_t start = pos > 0 ? static_cast<std::uint64_t>(pos) : 0;
    // Only what lies past the current offset counts: a 100-byte file at offset 40 expects 60. For
    // anything but a regular file it stays 0 and the loop alone keeps the limit.
    expected = st.size > start ? st.size - start : 0;
    // Refused from its size alone: nothing is read or allocated.
    if (expected > limit) return too_large(limit);
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(expected));
  char buffer[64 * 1024];
  // Read one byte past the limit at most: a file that grew meanwhile is
  // caught without holding more than the limit.
  for (;;) {
    // Cannot wrap below zero, since the loop returns as soon as more than the limit is held. With
    // the limit exactly reached, room is 0 and one byte is still asked for, which tells the end of
    // the file from a file that is too long.
    std::uint64_t room = limit - out.size();
    std::size_t want = room >= sizeof buffer ? sizeof buffer : static_cast<std::size_t>(room) + 1;
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io::from_errno(errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) return too_large(limit);
  }
  return out;
}

Result<std::string> read_at_bounded(int dir, std::string_view name, std::uint64_t limit) {
  VX_ASSIGN_OR_RETURN(UniqueFd fd, open_read_at(dir, name));
  return read_fd_bounded(fd.get(), limit);
}

Result<std::string> read_file_bounded(const std::filesystem::path& path, std::uint64_t limit) {
  std::filesystem::path parent = path.parent_path();
  // A bare file name has no parent; it is looked up in the working folder.
  if (parent.empty()) parent = ".";
  std::string name = path.filename().native();
  if (!is_plain_name(name)) return Error{io::kInvalidInput, "Invalid file path: " + path.string()};
  VX_ASSIGN_OR_RETURN(UniqueFd dir, open_dir(parent));
  return read_at_bounded(dir.get(), name, limit);
}

}  // namespace vexlo::fs
