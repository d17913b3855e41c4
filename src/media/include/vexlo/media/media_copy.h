#pragma once
// A byte-exact private copy of an admitted external media file into a
// project package (the editor's media import into media/owned). The source
// is read only through a frozen descriptor, checked against the partial
// fingerprint the project recorded for it, and the new file is created
// exclusively, never through a link, flushed and verified in place. A copy
// that fails after creating its file removes that file again through its
// own folder descriptor (MEDIA_COPY_CLEANUP_UNCONFIRMED when that cannot be
// shown).

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/digest.h"
#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_staging.h"

namespace vexlo::media {

inline constexpr std::uint64_t kMediaCopyLimit = 32ull * 1024 * 1024 * 1024;
inline constexpr std::uint64_t kMediaCopyFreeMargin = 64ull * 1024 * 1024;
inline constexpr std::size_t kMediaCopyChunk = 65536;

struct CopiedMedia {
  std::string path;  // canonical parent + name
  UnixNanos modified = 0;
  std::uint64_t length = 0;
  fs::UniqueFd handle;  // read-only
  MediaKind kind = MediaKind::Video;
  Sha256Digest content_sha256{};
};

// Codes: MEDIA_OWNER_REVOKED, MEDIA_COPY_QUOTA, MEDIA_TARGET_*,
// MEDIA_SOURCE_FREEZE, MEDIA_SOURCE_CHANGED, MEDIA_COPY_PARENT,
// MEDIA_COPY_REPARSE, MEDIA_COPY_FREE_SPACE (less than length + 64 MiB),
// MEDIA_COPY_NAME, MEDIA_COPY_CREATE (the destination exists), MEDIA_COPY_READ,
// MEDIA_COPY_WRITE, MEDIA_COPY_SYNC, MEDIA_COPY_REOPEN, MEDIA_COPY_CHANGED,
// MEDIA_COPY_CLEANUP_UNCONFIRMED. `free_space` defaults to the volume's.
Result<CopiedMedia> copy_media_source(HeldMediaSource source, std::string_view destination,
                                      std::string_view expected_partial_sha256, const LocalMediaRegistry& registry,
                                      const MediaOwnerToken& token, const FreeSpaceProbe& free_space = volume_free_bytes);

}  // namespace vexlo::media
