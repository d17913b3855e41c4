#pragma once
// The recent captures: the screenshots and recordings lying directly in the
// screenshot folder and the video folder, newest first, with a small PNG
// preview for images, and a cheap summary by which a page tells whether the
// folders changed.
//
// The listing runs under the thumbnail cache's lock (listings are served one
// after another); inside it the media registry's lock is taken for each
// admission, never the other way round.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/result.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::media {
class LocalMediaRegistry;
struct MediaOwnerToken;
}  // namespace vexlo::media

namespace vexlo::capture {

enum class RecentMediaKind : std::uint8_t { Image, Video };

inline constexpr std::size_t kRecentListLimit = 120;
inline constexpr std::size_t kRecentThumbnailCacheLimit = 160;
inline constexpr std::uint32_t kThumbnailWidth = 420;
inline constexpr std::uint32_t kThumbnailHeight = 280;
// The media owner key of the settings page's list.
inline constexpr const char* kRecentOwnerKey = "settings-recent";

// By the last extension alone, ASCII case-insensitive: png, jpg, jpeg, webp
// are images; mp4, mov, m4v, mkv, webm videos; anything else is not media.
std::optional<RecentMediaKind> recent_media_kind(const std::filesystem::path& path);
std::string_view recent_media_kind_name(RecentMediaKind kind);

// Screenshot folder, then video folder.
Result<std::vector<std::filesystem::path>> resolve_recent_folders(const settings::Settings& settings);

struct RecentMediaEntry {
  std::optional<std::string> resourceUrl;
  std::string name;
  std::string path;
  RecentMediaKind kind = RecentMediaKind::Image;
  std::string extension;  // upper case
  std::uint64_t modifiedMs = 0;
  std::uint64_t bytes = 0;
  std::string thumbnailDataUrl;
  // A video whose editor project "<stem>.vexlo" lies beside it (a
  // presentation recording's); a quick recording has none.
  bool hasProject = false;
};

struct RecentScreenshotsRevision {
  std::uint64_t count = 0;
  std::uint64_t latestModifiedMs = 0;
  std::uint64_t totalBytes = 0;
};

// Previews by listed path, valid while modification time and size match;
// the least recently used go beyond 160 entries. The cache's own lock
// serializes listings.
class RecentThumbnailCache {
 public:
  struct Record {
    std::uint64_t modifiedMs = 0;
    std::uint64_t bytes = 0;
    std::string dataUrl;
    std::uint64_t lastUse = 0;
  };

  std::mutex& mutex() { return mutex_; }

  // Callers hold mutex(). `find` only looks; `use` also marks the entry as
  // just used.
  const std::string* find(const std::string& path, std::uint64_t modified_ms, std::uint64_t bytes) const;
  const std::string* use(const std::string& path, std::uint64_t modified_ms, std::uint64_t bytes);
  void forget(const std::string& path) { entries_.erase(path); }
  void insert_bounded_cache_entry(const std::string& path, std::uint64_t modified_ms, std::uint64_t bytes,
                                  std::string data_url);
  std::size_t size() const { return entries_.size(); }
  bool contains(const std::string& path) const { return entries_.contains(path); }
  // Tests set the counter near its end to see it wrap past 0.
  void set_use_counter(std::uint64_t value) { use_counter_ = value; }

 private:
  std::uint64_t next_use();

  std::mutex mutex_;
  std::map<std::string, Record> entries_;
  std::uint64_t use_counter_ = 0;
};

// The 120 newest media files of the roots as entries (without URLs); the
// caller holds the cache's lock. A root that cannot be enumerated fails the
// whole listing before any entry is built.
Result<std::vector<RecentMediaEntry>> collect_recent_media(const std::vector<std::filesystem::path>& roots,
                                                           RecentThumbnailCache& cache);
// Count, newest time and total size from the directory listings alone.
Result<RecentScreenshotsRevision> summarize_recent_media(const std::vector<std::filesystem::path>& roots);

// Admits an image entry's file for the owner and returns its media URL;
// RECENT_MEDIA_UNAVAILABLE, RECENT_MEDIA_ROOT, RECENT_MEDIA_KIND or the
// registry's code otherwise.
Result<std::string> recent_media_url(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& token,
                                     const std::vector<std::filesystem::path>& roots, const RecentMediaEntry& entry);

// The still-image format an image's extension names.
std::optional<ImageFormat> recent_image_format(const std::filesystem::path& path);

// The preview of an image file: decoded in the format its extension names,
// scaled to fit 420 x 280, as a PNG data URL.
Result<std::string> recent_thumbnail_data_url(const std::filesystem::path& path);

std::string write_recent_media_entries_json(const std::vector<RecentMediaEntry>& entries);
std::string write_recent_screenshots_revision_json(const RecentScreenshotsRevision& revision);

}  // namespace vexlo::capture
