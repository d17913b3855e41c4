/*
 * Keeps a cache folder within an entry limit and a byte budget by deleting its oldest files first.
 * The folder is listed without descending into subfolders, candidates are picked and sorted, and
 * files are unlinked from the front until both limits hold or the list ends.
 */
#include "vexlo/jobs/cache_pruning.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "vexlo/jobs/media_runner.h"

namespace vexlo::jobs {

std::optional<CacheFileEntry> cache_file_for_pruning(const std::string& path) {
  struct stat st {};
  // lstat judges a symbolic link as itself, so links are passed over just as folders are.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::string name = sanitize_utf8(std::filesystem::path(path).filename().string());
  if (name.find(".partial") != std::string::npos) return std::nullopt;
  CacheFileEntry entry;
  entry.path = path;
  entry.size = static_cast<std::uint64_t>(st.st_size);
  // A time before 1970 is not converted, since a negative value cast to unsigned would look like
  // the newest file.
  if (st.st_mtim.tv_sec >= 0)
    entry.modified_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                        static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  return entry;
}

void sort_keyed_paths(std::vector<CacheFileEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const CacheFileEntry& a, const CacheFileEntry& b) {
    if (a.modified_ms != b.modified_ms) return a.modified_ms < b.modified_ms;
    // std::filesystem::path compares component by component.
    return std::filesystem::path(a.path) < std::filesystem::path(b.path);
  });
}

Result<std::size_t> prune_media_cache(const std::string& folder, std::uint64_t budget_bytes,
                                      const std::set<std::string>& protected_paths) {
  std::error_code ec;
  std::vector<CacheFileEntry> entries;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (auto entry = cache_file_for_pruning(it->path().string())) entries.push_back(std::move(*entry));
  // After a broken listing nothing is deleted, because the totals would cover only part of the
  // folder.
  if (ec) return make_error("MEDIA_CACHE_PRUNE", ec.message());
  sort_keyed_paths(entries);
  std::uint64_t total = 0;
  for (const auto& e : entries) total += e.size;
  std::size_t count = entries.size();
  std::size_t deleted = 0;
  for (const auto& e : entries) {
    if (count <= kMediaCacheMaxEntries && total <= budget_bytes) break;
    // Protected files still count towards both limits, so the folder can stay over budget.
    if (protected_paths.count(e.path) != 0) continue;
    if (::unlink(e.path.c_str()) == 0) {
      total -= e.size;
      --count;
      ++deleted;
    }
  }
  return deleted;
}

}  // namespace vexlo::jobs
