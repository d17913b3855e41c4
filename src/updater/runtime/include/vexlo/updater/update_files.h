#pragma once
// How the updater touches the files of a downloaded release: open once
// without following a link, prove through that descriptor that it is a plain
// file at exactly the path meant, then check and use the contents through
// the very same descriptor. Folders are private (0700), so instead of share
// modes every use re-verifies through the handle.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/updater/envelope_verify.h"
#include "vexlo/updater/update_fault.h"

namespace vexlo::updater {


inline constexpr std::uint64_t kMaxSmallFileBytes = 131072;
inline constexpr std::size_t kMaxKeyTextChars = 8192;
inline constexpr std::size_t kFileBlockBytes = 65536;

// Proof that a file still holds the bytes a read of it verified: a read
// lease on the held read-only descriptor, taken before that read, and the
// file's identity at the time. The kernel grants the lease only while no
// descriptor anywhere has the file open for writing (a writable mapping
// included) and breaks it on any later open for writing or truncation, by
// this process or another; so while the lease holds and the identity is the
// same, the file is the one verified, and a later check need not read it
// again. Without a lease (a file system that grants none) every check reads.
// The change time is left out: renaming the file into place sets it.
struct ContentSeal {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  std::string sha256;  // the digest the sealed read verified
};

// An open file and the absolute path it was opened at.
struct CheckedFile {
  fs::UniqueFd fd;
  std::filesystem::path path;
  std::optional<ContentSeal> seal;
};

// The descriptor is a plain file whose final path is exactly `path`, and
// `path` still names the descriptor's file.
Status check_final_path(int fd, const std::filesystem::path& path);

Result<CheckedFile> open_checked_file(const std::filesystem::path& path, bool for_writing);
inline Result<CheckedFile> open_checked_for_read(const std::filesystem::path& path) {
  return open_checked_file(path, false);
}
// A new file (an existing name, a link included, is refused), open for
// reading and writing, mode 0600. A file whose check fails stays.
Result<CheckedFile> create_checked_file(const std::filesystem::path& path);

// At most 131072 bytes (9 above); 1 on any other failure.
Result<std::string> read_checked_small_file(const std::filesystem::path& path);

// Size and SHA-256 of the whole file against the release's artifact: 1, 9
// or 11.
Status verify_artifact_digest(int fd, const VerifiedRelease& release);
// The minisign signature of the release's artifact over the whole file: 1,
// 9 or 10.
Status verify_artifact_signature(int fd, const VerifiedRelease& release);

// Swaps a file's descriptor for a read-only one on the same file (so that
// no writer of ours is left), takes a read lease on it, then verifies size
// and SHA-256 by reading it whole; the seal is kept only once that read
// passed. 1, 9 or 11.
Status verify_and_seal_artifact(CheckedFile& file, const VerifiedRelease& release);
// Size and SHA-256 as verify_artifact_digest, without reading the file when
// its seal proves it unchanged since a verification of the same digest.
Status verify_held_artifact(const CheckedFile& file, const VerifiedRelease& release);

// Removes the file once its path still names the held file; closes the
// descriptor either way. 1 on failure.
Status delete_through_handle(CheckedFile file);

// Closes and removes a temporary download file and confirms it is gone: 7
// when the removal fails or the name is still there.
Status discard_partial_download(CheckedFile file);

// The head of a download response, before any byte of its body is kept.
struct ResponseHead {
  long status = 0;
  std::optional<std::string> content_encoding;
  std::optional<std::uint64_t> content_length;
};
// 8 for a status other than 200 or a coding other than "identity"; 9 for a
// declared length above `limit`.
Status check_download_response(const ResponseHead& head, std::uint64_t limit);

// A base64 text of at most 8192 characters decoded to UTF-8 text (9, 10).
Result<std::string> decode_base64_text(std::string_view text);

}  // namespace vexlo::updater
