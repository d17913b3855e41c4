/*
 * Copies a media source into a newly created file and returns an open read handle on it together
 * with its SHA-256. The source is frozen first, then read in chunks, and one pass feeds the new
 * file, a full digest and a fingerprint over the first bytes plus the size. Byte count and
 * fingerprint must match what the caller expected before the copy is synced, its path confirmed
 * and its writer swapped for a read-only handle. The owner token is checked at the start, around
 * each chunk and after the loop.
 */
#include "vexlo/media/media_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "vexlo/core/file_at.h"
#include "vexlo/core/file_publish.h"
#include "vexlo/core/io_error.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/held_media_input.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_paths.h"

namespace vexlo::media {
namespace {

// Folds ASCII letters only, whatever the locale, which is enough for hex text. It lets the caller
// pass the expected fingerprint in upper case.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

Result<CopiedMedia> copy_media_source(HeldMediaSource source, std::string_view destination,
                                      std::string_view expected_partial_sha256, const LocalMediaRegistry& registry,
                                      const MediaOwnerToken& token, const FreeSpaceProbe& free_space) {
  VX_TRY(registry.with_current_media_owner(token));
  if (source.size > kMediaCopyLimit) return media_error("MEDIA_COPY_QUOTA");
  VX_TRY(verify_final_media_path(source.handle.get(), source.path));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd frozen, freeze_media_source(source));

  VX_ASSIGN_OR_RETURN(CheckedFolder checked, open_checked_parent(destination, "MEDIA_COPY_PARENT", "MEDIA_COPY_REPARSE"));
  fs::UniqueFd folder = std::move(checked.fd);
  const std::string* folder_path = &checked.canonical;
  auto available = free_space(*folder_path);
  // Saturates instead of wrapping: a wrapped sum would be small and would pass the free-space
  // test.
  const std::uint64_t needed = source.size > std::numeric_limits<std::uint64_t>::max() - kMediaCopyFreeMargin
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : source.size + kMediaCopyFreeMargin;
  if (!available.ok() || *available < needed) return media_error("MEDIA_COPY_FREE_SPACE");
  std::string name(path_leaf(destination));
  // The trailing slash is tested on its own because path_leaf strips it, so "out/clip.mp4/" would
  // otherwise pass as "clip.mp4".
  if (destination.ends_with("/") || !fs::is_plain_name(name)) return media_error("MEDIA_COPY_NAME");
  const std::string path = join_media_path(*folder_path, name);

  // O_EXCL makes an existing name fail, so nothing is overwritten and the cleanup below deals with
  // a file this call made.
  const int raw = ::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (raw < 0) return media_error("MEDIA_COPY_CREATE");
  fs::UniqueFd writer(raw);
  auto created = fs::identity_of_fd(writer.get());
  // From here every failure removes the partial file through the folder
  // descriptor, and only while the name is still the file created here.
  auto discard = [&](Error error) -> Error {
    writer.reset();
    // Without the identity there is nothing to compare the name against, so the file stays and the
    // caller gets the cleanup code in place of the original error.
    if (!created.ok()) return media_error("MEDIA_COPY_CLEANUP_UNCONFIRMED");
    auto removed = fs::delete_if_identity_at(folder.get(), name, *created);
    if (!removed.ok() || *removed == fs::DeleteOutcome::Mismatch) return media_error("MEDIA_COPY_CLEANUP_UNCONFIRMED");
    return error;
  };

  Hasher full(DigestKind::Sha256), partial(DigestKind::Sha256);
  std::string buffer(kMediaCopyChunk, '\0');
  std::uint64_t count = 0;
  for (;;) {
    if (Status current = registry.with_current_media_owner(token); !current.ok()) return discard(current.error());
    // Reads at an explicit offset, so a retry after EINTR asks for the same bytes again.
    ssize_t n = ::pread(frozen.get(), buffer.data(), buffer.size(), static_cast<off_t>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return discard(media_error("MEDIA_COPY_READ"));
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    // Just the part of a chunk that lies inside the prefix is hashed: 10 bytes short of the prefix
    // end, a 100-byte chunk contributes 10.
    if (count < kPartialFingerprintPrefix)
      partial.update(buffer.data(), std::min<std::uint64_t>(got, kPartialFingerprintPrefix - count));
    full.update(buffer.data(), got);
    if (!fs::write_all(writer.get(), buffer.data(), got).ok()) return discard(media_error("MEDIA_COPY_WRITE"));
    count += got;
    // Stops a growing source early; one that ended short is caught by the count test after the
    // loop.
    if (count > source.size) return discard(media_error("MEDIA_SOURCE_CHANGED"));
  }
  if (Status current = registry.with_current_media_owner(token); !current.ok()) return discard(current.error());
  unsigned char le[8];
  // Appends the size as eight little-endian bytes, so 258 becomes 2, 1 and six zeros. Files with
  // the same prefix but different lengths thus get different fingerprints.
  for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(source.size >> (8 * i));
  partial.update(le, sizeof le);
  if (count != source.size || partial.finish_hex() != lower(expected_partial_sha256))
    return discard(media_error("MEDIA_SOURCE_CHANGED"));
  if (!fs::sync_fd(writer.get()).ok()) return discard(media_error("MEDIA_COPY_SYNC"));
  (void)fs::sync_fd(folder.get());
  if (Status at = verify_final_media_path(folder.get(), *folder_path); !at.ok()) return discard(at.error());
  if (Status at = verify_final_media_path(writer.get(), path); !at.ok()) return discard(at.error());
  // The returned handle must not carry write access, and the identity comparison below confirms
  // that both handles are on the same file.
  auto reader = reopen_for_reading(writer.get());
  if (!reader.ok()) return discard(media_error("MEDIA_COPY_REOPEN"));
  auto written_identity = media_file_identity(writer.get());
  auto read_identity = media_file_identity(reader->get());
  if (!written_identity.ok()) return discard(written_identity.error());
  if (!read_identity.ok()) return discard(read_identity.error());
  if (*written_identity != *read_identity) return discard(media_error("MEDIA_COPY_CHANGED"));
  // Read after the last write, so the reported modification time belongs to the finished copy.
  auto facts = read_file_facts(reader->get());
  if (!facts.ok() || facts->before_1970) return discard(media_error("MEDIA_COPY_CHANGED"));
  writer.reset();
  std::string raw_digest = full.finish();
  CopiedMedia copied{path, facts->modified, count, std::move(*reader), source.kind, {}};
  std::copy(raw_digest.begin(), raw_digest.end(), copied.content_sha256.begin());
  return copied;
}

}  // namespace vexlo::media
