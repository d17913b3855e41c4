/*
 * Inspects, resolves and hashes files through open descriptors. A path becomes canonical by
 * opening it and asking which path the descriptor has, and later checks compare a held object with
 * the name expected for it. Content hashing reopens the descriptor read-only, tries to take a read
 * lease and compares file facts from before and after the read. The basic helpers return io
 * errors, while the checks built on them return MEDIA_ codes.
 */
#include "vexlo/media/media_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

#include "vexlo/core/io_error.h"
#include "vexlo/core/read_lease.h"
#include "vexlo/platform/files.h"

namespace vexlo::media {
namespace {

constexpr std::size_t kHashBlock = 65536;

}  // namespace

Result<FileFacts> read_file_facts(int fd) {
  struct statx stx {};
  // The empty path with AT_EMPTY_PATH queries the descriptor itself, so no name is looked up again
  // and a rename cannot redirect the call.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &stx) != 0) return io::from_errno(errno);
  FileFacts f;
  f.directory = S_ISDIR(stx.stx_mode);
  f.regular = S_ISREG(stx.stx_mode);
  f.symlink = S_ISLNK(stx.stx_mode);
  f.size = stx.stx_size;
  f.links = stx.stx_nlink;
  f.identity.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  f.identity.ino = stx.stx_ino;
  // Negative seconds would wrap in the unsigned arithmetic below. Both time fields then keep their
  // initial values, so callers have to test before_1970 before they rely on modified.
  if (stx.stx_mtime.tv_sec < 0) {
    f.before_1970 = true;
  } else {
    auto sec = static_cast<UnixNanos>(stx.stx_mtime.tv_sec);
    f.modified = sec * 1'000'000'000u + stx.stx_mtime.tv_nsec;
    // For 5 seconds and 250,000,000 nanoseconds, modified is 5,250,000,000 and modified_ms is
    // 5,250.
    f.modified_ms = static_cast<std::uint64_t>(stx.stx_mtime.tv_sec) * 1000u + stx.stx_mtime.tv_nsec / 1'000'000u;
  }
  return f;
}

Result<std::string> final_path_of_fd(int fd) {
  // Checked in place rather than moved out first: the moved-from form trips
  // GCC's maybe-uninitialized analysis.
  auto path = platform::descriptor_path(fd);
  // A text without a leading slash does not name a place in the file system and must not be
  // compared or joined as a path.
  if (path.ok() && !path->starts_with('/')) return io::other("descriptor has no path");
  return path;
}

Result<std::string> canonical_path(std::string_view path) {
  // c_str() ends at the first NUL, so a path with one inside would open something other than what
  // the caller named.
  if (path.empty() || path.find('\0') != std::string_view::npos) return io::other("no path");
  // O_PATH resolves the name without needing read permission on the file. Symbolic links are
  // followed, so the result names the target.
  int fd = ::open(std::string(path).c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return io::from_errno(errno);
  fs::UniqueFd held(fd);
  return final_path_of_fd(fd);
}

// Trailing slashes are dropped: "/a/b/" gives "b" and a bare "clip" comes back whole. "/" gives an
// empty leaf, which callers treat as having no name.
std::string_view path_leaf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/a/b/" gives "/a" and "/a" gives "/". Both "/" and a bare "a" give an empty result, so callers
// must decide what no parent means.
std::string_view path_parent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return path.size() > 1 ? path.substr(0, 1) : std::string_view{};
  return path.substr(0, slash);
}

// Resolves the parent folder but leaves the last component unfollowed, so a symbolic link is
// reported under its own name. The returned descriptor is on the parent, which lets the caller act
// on the leaf relative to it.
Result<CanonicalEntry> canonical_entry(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return io::other("no path");
  std::string_view name = path_leaf(path);
  if (name.empty() || name == "/" || name == "." || name == "..") {
    // No name of its own to keep unfollowed: the object itself.
    VX_ASSIGN_OR_RETURN(std::string full, canonical_path(path));
    std::string_view leaf = path_leaf(full);
    std::string_view parent = path_parent(full);
    if (parent.empty()) return io::other("the root has no parent");
    int fd = ::open(std::string(parent).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return io::from_errno(errno);
    return CanonicalEntry{fs::UniqueFd(fd), full, std::string(leaf)};
  }
  std::string_view parent = path_parent(path);
  // A bare name has no parent text and is looked up in the current directory.
  std::string parent_text = parent.empty() ? std::string(".") : std::string(parent);
  int fd = ::open(parent_text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return io::from_errno(errno);
  fs::UniqueFd dir(fd);
  VX_ASSIGN_OR_RETURN(std::string parent_final, final_path_of_fd(dir.get()));
  struct stat st {};
  std::string leaf(name);
  // Fails if the entry is absent. A dangling link still counts as present, because the link itself
  // is examined.
  if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return io::from_errno(errno);
  // Plain joining would turn "clip" under the root into "//clip", which would not match a
  // canonical path.
  std::string full = parent_final == "/" ? "/" + leaf : parent_final + "/" + leaf;
  return CanonicalEntry{std::move(dir), std::move(full), std::move(leaf)};
}

// Compares the exact text, so expected must already be canonical; a file renamed since it was
// opened no longer matches.
Status verify_final_media_path(int fd, std::string_view expected) {
  auto final = final_path_of_fd(fd);
  if (!final.ok()) return media_error("MEDIA_TARGET_UNVERIFIED");
  if (*final != expected) return media_error("MEDIA_TARGET_CHANGED");
  return {};
}

Result<std::string> media_file_identity(int fd) {
  auto facts = read_file_facts(fd);
  if (!facts.ok()) return media_error("MEDIA_GRANT_SOURCE");
  return fs::identity_text(facts->identity);
}

Result<std::string> open_media_file_identity(std::string_view path, bool allow_folders) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return media_error("MEDIA_GRANT_SOURCE");
  // O_NONBLOCK keeps the open from waiting for a writer when the path turns out to be a FIFO.
  int fd = ::open(std::string(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return media_error("MEDIA_GRANT_SOURCE");
  fs::UniqueFd held(fd);
  auto facts = read_file_facts(fd);
  if (!facts.ok() || (facts->directory && !allow_folders)) return media_error("MEDIA_GRANT_SOURCE");
  return fs::identity_text(facts->identity);
}

std::string media_extension_lower(std::string_view path) {
  std::string_view name = path_leaf(path);
  auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".vexlo" gives nothing, while "clip.MP4"
  // gives "mp4".
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

Result<fs::UniqueFd> reopen_for_reading(int fd) {
  int reopened = ::open(platform::descriptor_reopen_path(fd).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reopened < 0) return io::from_errno(errno);
  return fs::UniqueFd(reopened);
}

// Reopens first because Linux grants a read lease only on a descriptor opened read-only, and the
// caller's may be writable. A present writer is an error, but a file that takes no lease still
// succeeds with leased left false, so callers needing certainty must compare facts themselves.
Result<FrozenFd> freeze_for_reading(int fd, FreezeFailure* failure) {
  auto reopened = reopen_for_reading(fd);
  if (!reopened.ok()) {
    if (failure) *failure = FreezeFailure::ReopenFailed;
    return std::move(reopened).error();
  }
  FrozenFd frozen{std::move(*reopened), false};
  const int taken = take_read_lease(frozen.fd.get());
  if (taken == 0) {
    frozen.leased = true;
  } else if (taken == EAGAIN || taken == EBUSY) {
    // Someone holds the file open for writing right now.
    if (failure) *failure = FreezeFailure::WriterPresent;
    return io::from_errno(taken, "freeze");
  }
  // Otherwise this file system or this file takes no lease.
  return frozen;
}

// Hashes exactly length bytes from the start and leaves the descriptor's offset alone. Bytes past
// length go unnoticed here, so a caller who cares must check the size; a length of zero gives the
// digest of empty input.
Result<Sha256Digest> hash_fd_prefix(int fd, std::uint64_t length, HashFailure* failure) {
  Hasher hasher(DigestKind::Sha256);
  std::vector<char> buffer(kHashBlock);
  std::uint64_t done = 0;
  while (done < length) {
    // A length of 70,000 is read as 65,536 and then 4,464 bytes, provided no read comes back
    // short.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kHashBlock, length - done));
    ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (failure) *failure = HashFailure::Read;
      return io::from_errno(errno);
    }
    if (n == 0) {
      if (failure) *failure = HashFailure::EndedEarly;
      return io::other("file ended early");
    }
    hasher.update(buffer.data(), static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
  std::string raw = hasher.finish();
  Sha256Digest digest{};
  std::copy(raw.begin(), raw.end(), digest.begin());
  return digest;
}

Result<std::string> hash_granted_file_content(int fd, std::uint64_t expected_length) {
  // The limit is 32 GiB, and a file of exactly that length is still accepted.
  if (expected_length > 34'359'738'368ull) return media_error("MEDIA_GRANT_CONTENT_LIMIT");
  auto frozen = freeze_for_reading(fd);
  if (!frozen.ok()) return media_error("MEDIA_GRANT_CONTENT_FREEZE");
  auto before = read_file_facts(frozen->fd.get());
  if (!before.ok()) return media_error("MEDIA_GRANT_CONTENT_READ");
  HashFailure why = HashFailure::Read;
  auto digest = hash_fd_prefix(frozen->fd.get(), expected_length, &why);
  if (!digest.ok())
    return media_error(why == HashFailure::EndedEarly ? "MEDIA_GRANT_CONTENT_CHANGED" : "MEDIA_GRANT_CONTENT_READ");
  auto after = read_file_facts(frozen->fd.get());
  if (!after.ok()) return media_error("MEDIA_GRANT_CONTENT_READ");
  // Catches a file longer than expected, whose extra tail the prefix hash would have missed.
  if (after->size != expected_length) return media_error("MEDIA_GRANT_CONTENT_CHANGED");
  // A lease gives way to a writer, so a write during the hash shows here.
  if (after->modified != before->modified || after->size != before->size)
    return media_error("MEDIA_GRANT_CONTENT_CHANGED");
  return hex_lower(*digest);
}

Result<CheckedFolder> open_checked_parent(std::string_view path, const char* parent_code, const char* reparse_code) {
  std::string_view parent_path = path_parent(path);
  if (parent_path.empty()) return media_error(parent_code);
  auto canonical = canonical_path(parent_path);
  if (!canonical.ok()) return media_error(parent_code);
  const int raw = ::open(canonical->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (raw < 0) return media_error(errno == ELOOP ? reparse_code : parent_code);
  fs::UniqueFd folder(raw);
  // O_NOFOLLOW covers just the last component. Comparing the descriptor's path also catches an
  // earlier component that became a link after the path was resolved.
  VX_TRY(verify_final_media_path(folder.get(), *canonical));
  auto facts = read_file_facts(folder.get());
  if (!facts.ok()) return media_error(parent_code);
  if (facts->symlink) return media_error(reparse_code);
  return CheckedFolder{std::move(folder), std::move(canonical).value()};
}

}  // namespace vexlo::media
