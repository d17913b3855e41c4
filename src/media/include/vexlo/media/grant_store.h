#pragma once
// The per-user grant store: one protected record in the folder
// "local-media-grants" of the roaming data folder, with "grants.lock" (held
// locked while a process has the store loaded), "grants.dpapi" (the
// protected record) and, during a save, "grants.pending".
//
// Nothing is cached: a caller loads the store (taking the lock), works on the
// loaded copy, saves after each change and drops it, which releases the lock.
// The lock is an open-file-description lock, so two loads in one process
// exclude each other exactly as two processes do.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/grant_record.h"

namespace vexlo::media {

inline constexpr std::string_view kGrantNamespaceName = "local-media-grants";
// Binds a protected record to this store and this format (27 bytes).
inline constexpr std::string_view kGrantStoreLabel = "vexlo-local-media-grants-v1";
inline constexpr std::chrono::milliseconds kGrantLoadTimeout{15000};
inline constexpr std::size_t kGrantMapLimit = 2048;
inline constexpr std::uint64_t kGrantBindingLimit = 64ull * 1024 * 1024;

class MediaGrantStore {
 public:
  MediaGrantStore(MediaGrantStore&&) = default;
  MediaGrantStore& operator=(MediaGrantStore&&) = default;

  const std::string& folder() const { return folder_; }  // canonical
  MediaGrantRecord& record() { return record_; }
  const MediaGrantRecord& record() const { return record_; }
  // Set while a save is in doubt; from then on this loaded store refuses
  // every save and the grant checks refuse with MEDIA_GRANT_UNKNOWN_WRITE.
  bool unknown_write() const { return unknown_write_; }
  // One of several handles on one load (`share_media_grant_store`): it
  // reads, but saves nothing, since the others hold copies of the record.
  bool shared() const { return shared_; }

 private:
  MediaGrantStore() = default;
  friend Result<MediaGrantStore> load_media_grant_store(std::string_view, std::chrono::milliseconds);
  friend Status save_media_grant_store(MediaGrantStore&);
  friend Result<MediaGrantStore> share_media_grant_store(MediaGrantStore&);

  std::string folder_;
  MediaGrantRecord record_;
  bool unknown_write_ = false;
  bool shared_ = false;
  fs::UniqueFd parent_fd_, folder_fd_, lock_fd_;
};

// The current user's store (roaming data folder), waiting up to 15 s for it.
Result<MediaGrantStore> resolve_local_media_grants_dir();
// Codes: MEDIA_GRANT_NAMESPACE, MEDIA_GRANT_STORAGE, MEDIA_GRANT_BUSY,
// MEDIA_GRANT_UNKNOWN_WRITE, MEDIA_GRANT_CORRUPT, MEDIA_GRANT_CAPACITY.
// Only MEDIA_GRANT_BUSY is retried (1, 2, 4, 8, 16, then 25 ms apart).
Result<MediaGrantStore> load_media_grant_store(std::string_view folder, std::chrono::milliseconds timeout);
Status save_media_grant_store(MediaGrantStore& store);
// Another handle on the same load: the lock is the same open file (the lock
// lasts until the last handle goes), the record a copy. Holds that must
// each keep the store locked share one load this way, since a second load
// in this process would wait for the first for ever. From then on neither
// handle saves (MEDIA_GRANT_SHARED). MEDIA_GRANT_STORAGE when a handle
// cannot be duplicated.
Result<MediaGrantStore> share_media_grant_store(MediaGrantStore& store);

enum class GrantFileMode { Read, Lock, Create };
// Never follows a link at the last component; the result must be a plain
// file at its canonical place (MEDIA_GRANT_NAMESPACE), and an open failure is
// MEDIA_GRANT_STORAGE.
Result<fs::UniqueFd> open_grant_namespace_file(std::string_view path, GrantFileMode mode);
// A real folder (no link) at its canonical place, held open; else
// MEDIA_GRANT_NAMESPACE.
Result<fs::UniqueFd> check_grant_namespace_dir(std::string_view path);
Result<bool> media_grant_file_exists(std::string_view path);

// MEDIA_GRANT_ROLE unless the role accepts the file's extension.
Status check_media_grant_role(std::string_view role, std::string_view path);
// The canonical path of a "*.vexlo.json" presentation file (MEDIA_GRANT_PROJECT).
Result<std::string> presentation_grant_key(std::string_view path);
// "presentation-" + a new upper-case GUID + ".vexlo".
Result<std::string> new_presentation_anchor_leaf();
// The "id" text of a project document, if it has one.
Result<std::optional<std::string>> read_project_document_id(std::string_view path);
// Identity, ":" and the SHA-256 of the whole file (at most 64 MiB).
Result<std::string> file_binding(std::string_view path);

}  // namespace vexlo::media
