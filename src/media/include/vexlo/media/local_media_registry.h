#pragma once
// The media registry: which local files the pages may read through the
// media scheme and which admitted files jobs may reopen.
//
// A file is admitted under an owner (window label + owner key) at the
// owner's current epoch and gets an id that is never reused in this run (the
// first is 1). Moving an owner to its next epoch, or destroying its window,
// releases everything admitted under the older epochs in the same critical
// section, so old ids stop resolving at once.
//
// One mutex guards the maps. File work (canonicalising, opening, hashing,
// validators, reading replies) runs outside it; only owner checks, ids and
// map edits happen under it. The registry lock is the last lock ever taken:
// owner-scoped actions run under it and must not call back in.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vexlo/core/digest.h"
#include "vexlo/core/result.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_types.h"

namespace vexlo::media {

// Checks plugged into an admission after the file is open (canonical path,
// the descriptor the entry will keep, its facts); returns a code to refuse.
using AdmissionValidator = std::function<Status(const std::string& path, int fd, const FileFacts& facts)>;

struct AdmissionOptions {
  // Swap the opened descriptor for a frozen one before the checks
  // (MEDIA_OUTPUT_FREEZE when a writer holds the file).
  bool freeze = false;
  AdmissionValidator validator = [](const std::string&, int, const FileFacts&) -> Status { return Status(); };
};

// Produced outputs: exports may still be moved or deleted by the user while
// admitted, everything else is only read.
enum class OutputShare { Read, ReadDelete };

// One reply of the media scheme.
struct ServedMedia {
  std::string body;
  std::string content_type;
  std::uint64_t total = 0;
  std::uint64_t first = 0, last = 0;
  int status = 200;
};

inline constexpr std::uint64_t kMaxRangedReply = 8ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxWholeReply = 64ull * 1024 * 1024;

class LocalMediaRegistry {
 public:
  LocalMediaRegistry() = default;
  LocalMediaRegistry(const LocalMediaRegistry&) = delete;
  LocalMediaRegistry& operator=(const LocalMediaRegistry&) = delete;

  // Owners and epochs.
  Result<MediaOwnerToken> begin_media_owner_epoch(std::string_view label, std::string_view key);
  Result<MediaOwnerToken> current_media_owner(std::string_view label, std::string_view key) const;
  Status renew_media_owner_epoch(const MediaOwnerToken& token);
  Status revoke_media_owner(const MediaOwnerToken& token);
  Status reset_window_media_owner(std::string_view label);
  Status release_media_entry(const MediaOwnerToken& token, std::uint64_t id);
  Status release_media_output_path(const MediaOwnerToken& token, std::string_view output_path);

  // MEDIA_OWNER_REVOKED unless the token is current.
  Status with_current_media_owner(const MediaOwnerToken& token) const;
  // Runs `action` under the lock while the token is current and returns its
  // result. The action must not call back into the registry.
  template <class F>
  auto with_current_media_owner(const MediaOwnerToken& token, F&& action) const -> std::invoke_result_t<F> {
    std::lock_guard lock(mutex_);
    if (!is_current(token)) return media_error("MEDIA_OWNER_REVOKED");
    return std::forward<F>(action)();
  }

  // Admissions; each returns the new id.
  Result<std::uint64_t> admit_media_file(const MediaOwnerToken& token, std::string_view path, MediaKind kind,
                                         const AdmissionOptions& options = {});
  Result<std::uint64_t> admit_produced_output(const MediaOwnerToken& token, FrozenMediaOutput output,
                                              const std::optional<Sha256Digest>& expected_hash,
                                              const std::optional<std::string>& content_type, OutputShare share);
  Result<std::uint64_t> admit_produced_flac(const MediaOwnerToken& token, FrozenMediaOutput output);
  // `validated` is the finished export's frozen record; any failure of it
  // is MEDIA_EXPORT_NOT_VALIDATED.
  Result<std::uint64_t> admit_validated_export(const MediaOwnerToken& token, Result<FrozenMediaOutput> validated);

  Result<Sha256Digest> registered_output_hash(const MediaOwnerToken& token, std::uint64_t id) const;
  // Every entry of the window, any key or epoch, in id order, each with a
  // duplicate of the entry's descriptor.
  Result<std::vector<HeldMediaSource>> list_window_media(std::string_view label) const;
  // Entry `id` of the window `label` with a duplicate of its descriptor, for
  // a reader in the program itself (the preview's still pictures). Codes as
  // serve_media_request.
  Result<HeldMediaSource> window_media_entry(std::string_view label, std::uint64_t id) const;

  Result<HeldMediaSource> reopen_admitted_media_source(const MediaOwnerToken& token, std::string_view path,
                                                       MediaKind kind) const;
  Result<HeldMediaSource> reopen_admitted_media_source_for_proxy(const MediaOwnerToken& token, std::string_view path,
                                                                 bool allow_audio) const;
  Result<HeldMediaSource> reopen_admitted_media_source_for_captions(const MediaOwnerToken& token,
                                                                    std::string_view path) const;

  // One scheme request for entry `id` from the window `label`. Codes:
  // MEDIA_RESOURCE_UNAVAILABLE, MEDIA_WINDOW_DENIED, MEDIA_RANGE_INVALID,
  // MEDIA_RANGE_REQUIRED, MEDIA_READ_FAILED, and for HEAD, which a page uses
  // to ask whether a source is still on disk, MEDIA_SOURCE_GONE when the
  // admitted path no longer names a file.
  Result<ServedMedia> serve_media_request(std::string_view label, std::uint64_t id,
                                          std::optional<std::string_view> range, bool head) const;

  std::size_t entry_count() const;

 private:
  struct Entry {
    std::string path;
    std::string content_type;
    UnixNanos modified = 0;
    MediaOwnerToken owner;
    std::shared_ptr<fs::UniqueFd> handle;  // shared so a reply in flight outlives a release
    std::uint64_t size = 0;
    std::optional<Sha256Digest> hash;
    MediaKind kind = MediaKind::Image;
    bool frozen = false;  // re-checked at every read: a lease gives way to writers
  };
  enum class ReopenScan { ExactTokenNewestFirst, WindowOldestFirst };

  bool is_current(const MediaOwnerToken& token) const;
  Result<std::uint64_t> insert(const MediaOwnerToken& token, Entry entry);
  Result<HeldMediaSource> reopen(const MediaOwnerToken& token, std::string_view path, ReopenScan scan,
                                 const std::function<bool(MediaKind)>& kind_ok) const;

  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 0;
  std::map<std::pair<std::string, std::string>, std::uint64_t> owners_;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace vexlo::media
