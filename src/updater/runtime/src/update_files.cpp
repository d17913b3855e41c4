/*
 * Opens, reads, verifies and deletes update files, tying each check to a held descriptor as well
 * as to a path. Opening and creating both go through check_final_path(), which confirms that
 * descriptor and path mean the same regular file. verify_and_seal_artifact() hashes the download
 * under a read lease and records a seal; verify_held_artifact() can then accept the file without
 * hashing it again while lease and identity still hold. The signature check is a separate pass
 * over the same descriptor. Smaller helpers judge a response head and decode bounded base64 text.
 */
#include "vexlo/updater/update_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "vexlo/core/digest.h"
#include "vexlo/core/read_lease.h"
#include "vexlo/platform/files.h"
#include "vexlo/updater/encoding.h"
#include "vexlo/updater/minisign.h"

namespace vexlo::updater {
namespace {

constexpr UpdateFault kIo = UpdateFault::Io;

// The path the kernel holds for the descriptor.
std::optional<std::string> final_path_of(int fd) {
  auto path = platform::descriptor_path(fd);
  if (!path.ok() || path->empty()) return std::nullopt;
  return std::move(*path);
}

// Takes ownership of raw, so a failed path check closes the descriptor on return. A negative raw
// is the failed open of the caller.
Result<CheckedFile> checked(int raw, const std::filesystem::path& path) {
  if (raw < 0) return update_fault(kIo);
  CheckedFile file{fs::UniqueFd(raw), path, std::nullopt};
  if (!check_final_path(file.fd.get(), path)) return update_fault(kIo);
  return file;
}

// Large enough that a read back of a whole installer costs its hashing and
// little else.
constexpr std::size_t kReadBackBytes = std::size_t{1} << 20;

// Reads the whole file from its start in 1 MiB blocks; `piece` takes each.
template <class F>
Status read_blocks(int fd, F&& piece) {
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> block(kReadBackBytes);
  std::uint64_t offset = 0;
  for (;;) {
    // pread with its own offset leaves the descriptor's file position alone, so the digest and
    // signature passes can follow each other on one descriptor and both start at byte 0. A short
    // read is passed on as it is, and an interrupted one is repeated at the same offset.
    const ssize_t n = ::pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return update_fault(kIo);
    }
    if (n == 0) return {};
    if (auto r = piece(std::string_view(block.data(), static_cast<std::size_t>(n))); !r) return r;
    offset += static_cast<std::uint64_t>(n);
  }
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The lease first, then the identity: any change after the lease breaks it.
std::optional<ContentSeal> take_seal(int fd) {
  if (take_read_lease(fd) != 0) return std::nullopt;
  struct stat st {};
  // Without a usable identity there will be no seal, so the lease is given back.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    return std::nullopt;
  }
  // The digest stays empty here; verify_and_seal_artifact() fills it in after the content has
  // matched.
  return ContentSeal{st.st_dev, st.st_ino, st.st_size, st.st_mtim, {}};
}

bool seal_holds(int fd, const ContentSeal& seal) {
  // Once another process opens the file for writing, the kernel starts breaking the lease and
  // F_GETLEASE stops reporting F_RDLCK. The identity, size and time checks below come on top of
  // that.
  if (::fcntl(fd, F_GETLEASE) != F_RDLCK) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == seal.dev && st.st_ino == seal.ino &&
         st.st_size == seal.size && same_time(st.st_mtim, seal.mtime);
}

}  // namespace

// The kernel's path must equal the given text exactly, so a path that runs through a symbolic link
// in a parent folder is refused even though it reaches the same file. Comparing device and inode
// then shows that the name still leads to the held file.
Status check_final_path(int fd, const std::filesystem::path& path) {
  struct stat held {};
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return update_fault(kIo);
  const std::optional<std::string> final_path = final_path_of(fd);
  if (!final_path || *final_path != path.string()) return update_fault(kIo);
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return update_fault(kIo);
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return update_fault(kIo);
  return {};
}

Result<CheckedFile> open_checked_file(const std::filesystem::path& path, bool for_writing) {
  if (!path.is_absolute()) return update_fault(kIo);
  // O_NONBLOCK keeps the open from hanging on a FIFO, which check_final_path() then refuses as not
  // regular.
  const int flags = (for_writing ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  return checked(::open(path.c_str(), flags), path);
}

Result<CheckedFile> create_checked_file(const std::filesystem::path& path) {
  if (!path.is_absolute()) return update_fault(kIo);
  return checked(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600), path);
}

Result<std::string> read_checked_small_file(const std::filesystem::path& path) {
  VX_ASSIGN_OR_RETURN(auto file, open_checked_for_read(path));
  struct stat st {};
  if (::fstat(file.fd.get(), &st) != 0) return update_fault(kIo);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxSmallFileBytes) return update_fault(UpdateFault::TooLarge);
  std::string bytes;
  // The size is counted again while reading, since the file may grow after fstat. Exactly
  // kMaxSmallFileBytes still passes.
  VX_TRY(read_blocks(file.fd.get(), [&](std::string_view piece) -> Status {
    bytes.append(piece);
    if (bytes.size() > kMaxSmallFileBytes) return update_fault(UpdateFault::TooLarge);
    return {};
  }));
  return bytes;
}

// The size is compared first, which spares hashing a file that can't match, and again during and
// after the read. With artifact.size at 1000, a file that grows to 1001 stops at the piece that
// takes total past 1000, and one that shrinks to 900 fails after the loop.
Status verify_artifact_digest(int fd, const VerifiedRelease& release) {
  const Artifact& artifact = release.manifest.platforms.linux_x86_64;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return update_fault(kIo);
  if (static_cast<std::uint64_t>(st.st_size) != artifact.size) return update_fault(UpdateFault::ArtifactMismatch);
  Hasher hasher(DigestKind::Sha256);
  std::uint64_t total = 0;
  auto read = read_blocks(fd, [&](std::string_view piece) -> Status {
    if (total + piece.size() < total) return update_fault(UpdateFault::TooLarge);
    total += piece.size();
    if (total > artifact.size) return update_fault(UpdateFault::ArtifactMismatch);
    hasher.update(piece);
    return {};
  });
  if (!read) return read;
  if (total != artifact.size) return update_fault(UpdateFault::ArtifactMismatch);
  if (hasher.finish_hex() != artifact.sha256) return update_fault(UpdateFault::ArtifactMismatch);
  return {};
}

// Key and signature each arrive as base64 around a minisign text, so they are decoded twice: first
// to text, then to their parts. The result is known only at finish(), after the whole file has
// been fed in.
Status verify_artifact_signature(int fd, const VerifiedRelease& release) {
  VX_ASSIGN_OR_RETURN(auto key_text, decode_base64_text(release.artifact_key_text));
  VX_ASSIGN_OR_RETURN(auto signature_text, decode_base64_text(release.manifest.platforms.linux_x86_64.signature));
  auto key = decode_minisign_public_key(key_text);
  auto signature = decode_minisign_signature(signature_text);
  if (!key || !signature) return update_fault(UpdateFault::ArtifactSignature);
  auto verifier = MinisignStreamVerifier::prepare(*key, *signature);
  if (!verifier) return update_fault(UpdateFault::ArtifactSignature);
  auto read = read_blocks(fd, [&](std::string_view piece) -> Status {
    verifier->update(piece);
    return {};
  });
  if (!read) return read;
  if (!verifier->finish()) return update_fault(UpdateFault::ArtifactSignature);
  return {};
}

Status verify_and_seal_artifact(CheckedFile& file, const VerifiedRelease& release) {
  // Dropped first, so that no failure below leaves an earlier seal on the file.
  file.seal.reset();
  // The same file through a new read-only description; ours for writing
  // closes, so a lease can be granted if no one else writes.
  const std::string link = platform::descriptor_reopen_path(file.fd.get());
  fs::UniqueFd reader(::open(link.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat held {};
  struct stat opened {};
  // Equal device and inode numbers prove that the reopened descriptor refers to the held file.
  // From the move below onward the file is read-only for the caller, even if the digest then
  // fails.
  if (!reader.valid() || ::fstat(file.fd.get(), &held) != 0 || ::fstat(reader.get(), &opened) != 0 ||
      held.st_dev != opened.st_dev || held.st_ino != opened.st_ino)
    return update_fault(kIo);
  file.fd = std::move(reader);
  // The lease precedes the hashing so that a writer arriving during the read breaks it and
  // seal_holds() later says no. Not getting a lease is no error: the file stays unsealed and
  // verify_held_artifact() hashes it each time.
  std::optional<ContentSeal> seal = take_seal(file.fd.get());
  if (auto digest = verify_artifact_digest(file.fd.get(), release); !digest) return digest;
  if (seal) {
    seal->sha256 = release.manifest.platforms.linux_x86_64.sha256;
    file.seal = std::move(seal);
  }
  return {};
}

Status verify_held_artifact(const CheckedFile& file, const VerifiedRelease& release) {
  const Artifact& artifact = release.manifest.platforms.linux_x86_64;
  // The seal counts only for the release it was made for; one with another digest or size falls
  // through to a full hash.
  if (file.seal && file.seal->sha256 == artifact.sha256 &&
      static_cast<std::uint64_t>(file.seal->size) == artifact.size && seal_holds(file.fd.get(), *file.seal))
    return {};
  return verify_artifact_digest(file.fd.get(), release);
}

// Keeping the descriptor open until after the unlink stops the inode number from being reused, so
// the comparison in check_final_path() stays meaningful.
Status delete_through_handle(CheckedFile file) {
  // The name is removed only while it still names the held file.
  const bool same = check_final_path(file.fd.get(), file.path).ok();
  const bool removed = same && ::unlink(file.path.c_str()) == 0;
  file.fd.reset();
  return removed ? Status{} : Status{update_fault(kIo)};
}

// Unlike delete_through_handle(), this removes whatever the path names, without an identity check,
// and then confirms that the name is gone. ENOENT and ENOTDIR both count as gone.
Status discard_partial_download(CheckedFile file) {
  if (file.path.empty()) {
    file.fd.reset();
    return update_fault(UpdateFault::CheckpointFolder);
  }
  const std::filesystem::path path = file.path;
  file.fd.reset();
  if (::unlink(path.c_str()) != 0) return update_fault(UpdateFault::CheckpointFolder);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return update_fault(UpdateFault::CheckpointFolder);
  if (errno != ENOENT && errno != ENOTDIR) return update_fault(UpdateFault::CheckpointFolder);
  return {};
}

Status check_download_response(const ResponseHead& head, std::uint64_t limit) {
  if (head.status != 200) return update_fault(UpdateFault::ResponseRefused);
  if (head.content_encoding && *head.content_encoding != "identity") return update_fault(UpdateFault::ResponseRefused);
  // A length equal to the limit passes, and so does a missing one; the body then has to be bounded
  // while it is received.
  if (head.content_length && *head.content_length > limit) return update_fault(UpdateFault::TooLarge);
  return {};
}

Result<std::string> decode_base64_text(std::string_view text) {
  // The limit applies to the encoded characters, before any decoding work.
  if (text.size() > kMaxKeyTextChars) return update_fault(UpdateFault::TooLarge);
  auto bytes = decode_base64(text);
  if (!bytes || !is_valid_utf8(*bytes)) return update_fault(UpdateFault::ArtifactSignature);
  return std::move(*bytes);
}

}  // namespace vexlo::updater
