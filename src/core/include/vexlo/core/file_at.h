#pragma once
// File operations relative to an open folder.
//
// Working through a folder descriptor instead of whole paths means a folder
// renamed or swapped for a link half way through cannot redirect the later
// steps, and the final name is never followed when it is a symbolic link
// (O_NOFOLLOW): the file a caller checks is the file it then writes or deletes.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::fs {

enum class FileType { Regular, Directory, Symlink, Other };

struct FileStat {
  FileType type = FileType::Other;
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // last modification, nanoseconds since 1970 UTC
  mode_t mode = 0;            // permission bits only
  nlink_t nlink = 0;
};

// A name must be a single path component: not empty, not "." or "..", no '/'
// and no NUL. Every *_at operation refuses other names (kInvalidInput).
bool is_plain_name(std::string_view name);

// Opens a folder (following links in `path`, as the user named it).
Result<UniqueFd> open_dir(const std::filesystem::path& path);
// Opens the folder `name` inside `dir` without following a link there.
Result<UniqueFd> open_dir_at(int dir, std::string_view name);
// Creates `path` and every missing ancestor (an existing folder is fine),
// flushing the parent of each folder it creates, then opens it.
Result<UniqueFd> create_dirs_and_open(const std::filesystem::path& path);

// Opens an existing file for reading. Refuses a symbolic link at `name`
// (kSymlink) and anything that is not a regular file (kInvalidInput), without
// blocking on a FIFO.
Result<UniqueFd> open_read_at(int dir, std::string_view name);
// Creates `name` for writing; fails with kAlreadyExists when anything, a
// dangling link included, is there already. `mode` is filtered by the umask.
Result<UniqueFd> create_new_at(int dir, std::string_view name, mode_t mode = 0666);

// Metadata of an open file, and of a name without following a link there.
Result<FileStat> stat_fd(int fd);
Result<FileStat> stat_at(int dir, std::string_view name);

// Writes every byte, retrying interrupted and short writes; a write that
// accepts nothing fails with "failed to write whole buffer".
Status write_all(int fd, const void* data, std::size_t size);
Status write_all(int fd, std::string_view bytes);

// Forces the file's data and metadata to the disk.
Status sync_fd(int fd);

// Removes the file `name` (never a folder). kNotFound when it is gone.
Status unlink_at(int dir, std::string_view name);

// Splits a target path into its parent folder and its file name. Fails with
// the given texts when the path has no parent ("x") or no file name ("x/",
// "x/..", "/").
struct ParentAndName {
  std::filesystem::path parent;
  std::string name;
};
Result<ParentAndName> split_parent(const std::filesystem::path& target);

}  // namespace vexlo::fs
