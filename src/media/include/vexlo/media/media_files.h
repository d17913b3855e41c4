#pragma once
// File-level facts of the media subsystem on Linux: canonical paths from the
// kernel's own name of an open descriptor, identity, last-write time, the
// read freeze, and content hashing through a descriptor.
//
// Paths are compared exactly, byte for byte: the file systems here are case
// sensitive, so two spellings that differ in letter case are two files.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/digest.h"
#include "vexlo/core/file_identity.h"
#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_types.h"

namespace vexlo::media {

// What statx reports of an open file.
struct FileFacts {
  bool directory = false;
  bool regular = false;
  bool symlink = false;
  std::uint64_t size = 0;
  bool before_1970 = false;
  UnixNanos modified = 0;  // 0 when before_1970
  std::uint64_t modified_ms = 0;
  fs::FileIdentity identity;
  std::uint64_t links = 0;
};

// Fails with the system's error.
Result<FileFacts> read_file_facts(int fd);

// The path the kernel gives for an open descriptor (/proc/self/fd). A file
// that was deleted meanwhile has no such path.
Result<std::string> final_path_of_fd(int fd);

// Canonical path of `path`, every link followed; the object must exist.
Result<std::string> canonical_path(std::string_view path);

// Canonical path of the entry `path` names without following it when it is
// a link: the canonical parent folder (held open) joined with the name.
struct CanonicalEntry {
  fs::UniqueFd parent;  // opened with O_PATH
  std::string path;
  std::string name;
};
Result<CanonicalEntry> canonical_entry(std::string_view path);

// An open descriptor must still be the file `expected` names:
// MEDIA_TARGET_UNVERIFIED when its path cannot be read, MEDIA_TARGET_CHANGED
// when it differs.
Status verify_final_media_path(int fd, std::string_view expected);

// Identity text ("device:inode-high:inode-low") of an open file, or
// MEDIA_GRANT_SOURCE.
Result<std::string> media_file_identity(int fd);
// The identity of what `path` names, links followed; folders only when
// allowed. MEDIA_GRANT_SOURCE when it cannot be opened.
Result<std::string> open_media_file_identity(std::string_view path, bool allow_folders);

// Extension of the last component (text after its last dot; none for a name
// whose only dot leads it), ASCII letters lowered; empty when there is none.
std::string media_extension_lower(std::string_view path);
std::string_view path_leaf(std::string_view path);
std::string_view path_parent(std::string_view path);  // empty when there is none

// The read freeze. Linux has no share modes: a new open file description is
// made for reading and a read lease is taken on it, which the kernel grants
// only while no one has the file open for writing. When the lease breaks
// (someone opens the file for writing later) it is given up at once rather
// than stalling that program, so holders of a frozen descriptor re-check
// size, time and identity at every use. Where the file system grants no
// leases the descriptor is made all the same and `leased` is false.
struct FrozenFd {
  fs::UniqueFd fd;
  bool leased = false;
};
enum class FreezeFailure { WriterPresent, ReopenFailed };
Result<FrozenFd> freeze_for_reading(int fd, FreezeFailure* failure = nullptr);

// The folder of `path`, opened (never through a link) and checked to be the
// canonical folder it names: `parent_code` when there is none, it cannot be
// made canonical, opened or read; `reparse_code` when it is a link; the
// final-path codes.
struct CheckedFolder {
  fs::UniqueFd fd;
  std::string canonical;
};
Result<CheckedFolder> open_checked_parent(std::string_view path, const char* parent_code, const char* reparse_code);

// A new open file description for reading the same file (never by path).
Result<fs::UniqueFd> reopen_for_reading(int fd);

// SHA-256 of exactly `length` bytes from offset 0 (pread, 64 KiB at a time).
enum class HashFailure { Read, EndedEarly };
Result<Sha256Digest> hash_fd_prefix(int fd, std::uint64_t length, HashFailure* failure = nullptr);

// Content freeze of a granted file: the hash of exactly `expected_length`
// bytes as 64 lower-case hex digits. Codes MEDIA_GRANT_CONTENT_LIMIT,
// MEDIA_GRANT_CONTENT_FREEZE, MEDIA_GRANT_CONTENT_READ,
// MEDIA_GRANT_CONTENT_CHANGED. The caller's descriptor is untouched.
Result<std::string> hash_granted_file_content(int fd, std::uint64_t expected_length);

}  // namespace vexlo::media
