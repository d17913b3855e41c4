/*
 * Wraps the POSIX calls that work on descriptors, so a name is resolved against a folder that is
 * already open and errors come back as values. Each call taking a folder and a name first passes
 * the name through is_plain_name, which keeps it from stepping out of that folder, and opened
 * descriptors are returned in a UniqueFd. A path enters through split_parent and
 * create_dirs_and_open; a durable write then goes on with create_new_at, write_all and sync_fd.
 */
#include "vexlo/core/file_at.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/io_error.h"

namespace vexlo::fs {
namespace {

Error bad_name(std::string_view name) {
  return Error{io::kInvalidInput, "Invalid file name: \"" + std::string(name) + "\""};
}

FileStat to_file_stat(const struct stat& st) {
  FileStat out;
  // A FIFO, socket or device matches none of the three and keeps the type a new FileStat starts
  // with.
  if (S_ISREG(st.st_mode)) out.type = FileType::Regular;
  else if (S_ISDIR(st.st_mode)) out.type = FileType::Directory;
  else if (S_ISLNK(st.st_mode)) out.type = FileType::Symlink;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.size = static_cast<std::uint64_t>(st.st_size);
  // The seconds are widened before the multiplication: 2 s and 5 ns become 2000000005.
  out.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type, so 0100644
  // becomes 0644.
  out.mode = st.st_mode & 07777;
  out.nlink = st.st_nlink;
  return out;
}

// O_NOFOLLOW makes a link at the last component fail with ELOOP; report that
// in words a caller can act on.
Error open_error(int errnum) {
  if (errnum == ELOOP) return Error{io::kSymlink, "File is a symbolic link (os error " + std::to_string(errnum) + ")"};
  return io::from_errno(errnum);
}

}  // namespace

bool is_plain_name(std::string_view name) {
  // A NUL has to be refused because c_str() would end there and the system call would act on a
  // shorter name.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

Result<UniqueFd> open_dir(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.empty() || text.find('\0') != std::string::npos) return io::other("Invalid folder path");
  // Without O_NOFOLLOW a link at the end of the path is followed here, unlike in open_dir_at.
  int fd = ::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return io::from_errno(errno);
  return UniqueFd(fd);
}

Result<UniqueFd> open_dir_at(int dir, std::string_view name) {
  if (!is_plain_name(name)) return bad_name(name);
  const std::string name_s(name);
  int fd = ::openat(dir, name_s.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, because the fstatat below may overwrite errno.
    int err = errno;
    // With O_DIRECTORY a link answers ENOTDIR, not ELOOP.
    struct stat st {};
    if (err == ENOTDIR && ::fstatat(dir, name_s.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      err = ELOOP;
    return open_error(err);
  }
  return UniqueFd(fd);
}

Result<UniqueFd> create_dirs_and_open(const std::filesystem::path& path) {
  const std::filesystem::path target = path.empty() ? std::filesystem::path(".") : path;
  auto existing = open_dir(target);
  // Only a missing folder leads to creation; any other failure, such as a denied permission, goes
  // back unchanged.
  if (existing.ok() || existing.error().code != io::kNotFound) return existing;
  std::filesystem::path parent = target.parent_path();
  std::string name = target.filename().native();
  if (parent.empty()) parent = ".";
  // Ends the recursion: "/" is its own parent, and "." gets "." as its parent above.
  if (parent == target) return existing;
  if (name.empty()) return create_dirs_and_open(parent);  // "a/b/" names "a/b"
  if (name == "." || name == "..") return existing;
  // Works from the deepest existing folder downwards. For "a/b/c" with only "a" present, the inner
  // call opens "a", makes and opens "b", and this level then makes "c" inside it.
  VX_ASSIGN_OR_RETURN(UniqueFd parent_fd, create_dirs_and_open(parent));
  if (::mkdirat(parent_fd.get(), name.c_str(), 0777) != 0) {
    // EEXIST means someone else created the name in the meantime. That is accepted, and
    // O_DIRECTORY in the open below still refuses anything that is not a folder.
    if (errno != EEXIST) return io::from_errno(errno);
  } else {
    // A new folder's entry is only durable once its parent is flushed; a
    // file published inside it would otherwise vanish with it on power loss.
    VX_TRY(sync_fd(parent_fd.get()));
  }
  int fd = ::openat(parent_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return io::from_errno(errno);
  return UniqueFd(fd);
}

Result<UniqueFd> open_read_at(int dir, std::string_view name) {
  if (!is_plain_name(name)) return bad_name(name);
  // O_NONBLOCK so a FIFO planted at the name cannot hang the open; the type
  // check below refuses it anyway.
  int fd = ::openat(dir, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return open_error(errno);
  // Owned from here on, so the early returns below close the descriptor.
  UniqueFd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return io::from_errno(errno);
  if (S_ISDIR(st.st_mode)) return Error{io::kIsADirectory, "Is a directory (os error " + std::to_string(EISDIR) + ")"};
  if (!S_ISREG(st.st_mode)) return Error{io::kInvalidInput, "Not a regular file"};
  // Non-blocking mode was wanted for the open only. Failing to clear it is not reported.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return owned;
}

Result<UniqueFd> create_new_at(int dir, std::string_view name, mode_t mode) {
  if (!is_plain_name(name)) return bad_name(name);
  // O_EXCL refuses a name that is already taken, even by a dangling link. create_temporary relies
  // on that error to move on to its next sequence number.
  int fd = ::openat(dir, std::string(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return io::from_errno(errno);
  return UniqueFd(fd);
}

Result<FileStat> stat_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return io::from_errno(errno);
  return to_file_stat(st);
}

Result<FileStat> stat_at(int dir, std::string_view name) {
  if (!is_plain_name(name)) return bad_name(name);
  struct stat st {};
  if (::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return io::from_errno(errno);
  return to_file_stat(st);
}

Status write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // A write may accept only part of the buffer: if 4 of 10 bytes go out, p advances by 4 and the
    // loop continues with 6. An empty buffer makes no call at all.
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io::from_errno(errno);
    }
    // Without this a write that makes no progress would loop for ever.
    if (n == 0) return Error{"IO_WRITE_ZERO", "failed to write whole buffer"};
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return ok_status();
}

Status write_all(int fd, std::string_view bytes) { return write_all(fd, bytes.data(), bytes.size()); }

Status sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return io::from_errno(errno);
  }
  return ok_status();
}

Status unlink_at(int dir, std::string_view name) {
  if (!is_plain_name(name)) return bad_name(name);
  if (::unlinkat(dir, std::string(name).c_str(), 0) != 0) return io::from_errno(errno);
  return ok_status();
}

Result<ParentAndName> split_parent(const std::filesystem::path& target) {
  std::filesystem::path name = target.filename();
  std::string name_text = name.native();
  // "out.txt" is refused for having no parent part and "/" for being its own parent, while
  // "dir/out.txt" splits into "dir" and "out.txt".
  if (!target.has_parent_path() || target.parent_path() == target)
    return io::other("Missing parent directory");
  // Catches "dir/", whose filename is empty, as well as "dir/..".
  if (!is_plain_name(name_text)) return io::other("Missing output name");
  return ParentAndName{target.parent_path(), std::move(name_text)};
}

}  // namespace vexlo::fs
