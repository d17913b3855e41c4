// The recent list: the newest media files of the output folders, each with
// its preview, and the summary the pages poll instead of the list.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>
#include <thread>

#include "vexlo/capture/recent_media.h"
#include "vexlo/core/text.h"
#include "vexlo/media/media_types.h"

namespace vexlo::capture {
namespace {

namespace stdfs = std::filesystem;

struct Candidate {
  timespec modified{};
  stdfs::path path;
};

bool newer(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Whole milliseconds since 1970; none before it.
std::optional<std::uint64_t> unix_ms(const timespec& t) {
  if (t.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

// Each direct child of every existing root once, in enumeration order. A
// root that cannot be enumerated fails the whole walk with the system's text.
template <class Visit>
Status walk_roots(const std::vector<stdfs::path>& roots, Visit visit) {
  std::set<stdfs::path> seen;
  for (const stdfs::path& root : roots) {
    std::error_code ec;
    if (!stdfs::is_directory(root, ec)) continue;
    stdfs::directory_iterator it(root, ec);
    if (ec) return make_error("RECENT_LIST_FAILED", root.string() + ": " + ec.message());
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const stdfs::path& path = it->path();
      if (!recent_media_kind(path)) continue;
      if (!seen.insert(path).second) continue;
      visit(path);
    }
  }
  return {};
}

struct Pending {
  RecentMediaEntry entry;
  bool cached = false;  // the preview came from the cache
  bool failed = false;
};

// Step 1 of an entry: the metadata and the cached preview; none leaves the
// file out.
std::optional<Pending> start_entry(const stdfs::path& path, RecentThumbnailCache& cache) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const auto ms = unix_ms(st.st_mtim);
  const auto kind = recent_media_kind(path);
  if (!ms || !kind || !path.has_filename()) return std::nullopt;
  Pending p;
  p.entry.name = media::path_text(path.filename().string());
  p.entry.path = media::path_text(path.string());
  p.entry.kind = *kind;
  const std::string name = path.filename().string();
  p.entry.extension = media::path_text(name.substr(name.rfind('.') + 1));
  std::transform(p.entry.extension.begin(), p.entry.extension.end(), p.entry.extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  p.entry.modifiedMs = *ms;
  p.entry.bytes = static_cast<std::uint64_t>(st.st_size);
  if (*kind == RecentMediaKind::Video) {
    std::error_code ec;
    p.entry.hasProject = stdfs::exists(stdfs::path(path).replace_extension(".vexlo"), ec);
  }
  if (*kind == RecentMediaKind::Image) {
    if (const std::string* url = cache.find(p.entry.path, *ms, p.entry.bytes)) {
      p.entry.thumbnailDataUrl = *url;
      p.cached = true;
    } else {
      cache.forget(p.entry.path);
    }
  }
  return p;
}

// Decoding dominates a first listing; the previews are made side by side.
void make_previews(std::vector<Pending>& pending) {
  std::vector<Pending*> work;
  for (Pending& p : pending)
    if (p.entry.kind == RecentMediaKind::Image && !p.cached) work.push_back(&p);
  if (work.empty()) return;
  const std::size_t threads = std::min<std::size_t>(work.size(), std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i = next++; i < work.size(); i = next++) {
      auto url = recent_thumbnail_data_url(work[i]->entry.path);
      if (url) work[i]->entry.thumbnailDataUrl = std::move(url).value();
      else work[i]->failed = true;
    }
  };
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
}

}  // namespace

std::uint64_t RecentThumbnailCache::next_use() {
  ++use_counter_;
  if (use_counter_ == 0) use_counter_ = 1;
  return use_counter_;
}

const std::string* RecentThumbnailCache::find(const std::string& path, std::uint64_t modified_ms,
                                             std::uint64_t bytes) const {
  auto it = entries_.find(path);
  if (it == entries_.end() || it->second.modifiedMs != modified_ms || it->second.bytes != bytes) return nullptr;
  return &it->second.dataUrl;
}

const std::string* RecentThumbnailCache::use(const std::string& path, std::uint64_t modified_ms, std::uint64_t bytes) {
  auto it = entries_.find(path);
  if (it == entries_.end() || it->second.modifiedMs != modified_ms || it->second.bytes != bytes) return nullptr;
  it->second.lastUse = next_use();
  return &it->second.dataUrl;
}

void RecentThumbnailCache::insert_bounded_cache_entry(const std::string& path, std::uint64_t modified_ms,
                                                      std::uint64_t bytes, std::string data_url) {
  entries_[path] = Record{modified_ms, bytes, std::move(data_url), next_use()};
  while (entries_.size() > kRecentThumbnailCacheLimit) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    entries_.erase(oldest);
  }
}

Result<std::vector<RecentMediaEntry>> collect_recent_media(const std::vector<stdfs::path>& roots,
                                                           RecentThumbnailCache& cache) {
  std::vector<Candidate> candidates;
  VX_TRY(walk_roots(roots, [&](const stdfs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) candidates.push_back({st.st_mtim, path});
  }));
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return newer(a.modified, b.modified); });
  if (candidates.size() > kRecentListLimit) candidates.resize(kRecentListLimit);

  std::vector<Pending> pending;
  for (const Candidate& c : candidates)
    if (auto p = start_entry(c.path, cache)) pending.push_back(std::move(*p));
  make_previews(pending);

  // The cache is told of each image in list order, a kept preview's use and
  // a new one's insertion alike, so the least recently listed go first. A
  // kept preview that an insertion before it evicted goes back in, as a
  // fresh preview of the same file would.
  std::vector<RecentMediaEntry> out;
  for (Pending& p : pending) {
    if (p.failed) continue;
    if (p.entry.kind == RecentMediaKind::Image &&
        (!p.cached || !cache.use(p.entry.path, p.entry.modifiedMs, p.entry.bytes)))
      cache.insert_bounded_cache_entry(p.entry.path, p.entry.modifiedMs, p.entry.bytes, p.entry.thumbnailDataUrl);
    out.push_back(std::move(p.entry));
  }
  return out;
}

Result<RecentScreenshotsRevision> summarize_recent_media(const std::vector<stdfs::path>& roots) {
  RecentScreenshotsRevision r;
  VX_TRY(walk_roots(roots, [&](const stdfs::path& path) {
    // What the directory listing itself reports: the entry, not a link's target.
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return;
    r.count = saturating_add(r.count, 1);
    r.totalBytes = saturating_add(r.totalBytes, static_cast<std::uint64_t>(st.st_size));
    if (auto ms = unix_ms(st.st_mtim)) r.latestModifiedMs = std::max(r.latestModifiedMs, *ms);
  }));
  return r;
}

}  // namespace vexlo::capture
