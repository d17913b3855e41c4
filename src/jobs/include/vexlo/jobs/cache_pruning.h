#pragma once
// Keeps a package's media caches (analysis, proxies) within a byte budget and
// an entry count, deleting the oldest files first. Files still being written
// (".partial" anywhere in the name) and folders never take part.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::jobs {

inline constexpr std::size_t kMediaCacheMaxEntries = 1000;

struct CacheFileEntry {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;  // 0 before 1970
};

// The entry when `path` is a regular file that takes part in pruning.
std::optional<CacheFileEntry> cache_file_for_pruning(const std::string& path);
// Oldest first; equal times in path order, component by component. Stable.
void sort_keyed_paths(std::vector<CacheFileEntry>& entries);
// Deletes the oldest files of `folder` (none of `protected_paths`) while more
// than kMediaCacheMaxEntries remain or the total exceeds `budget_bytes`.
// Returns how many files it deleted.
Result<std::size_t> prune_media_cache(const std::string& folder, std::uint64_t budget_bytes,
                                      const std::set<std::string>& protected_paths);

}  // namespace vexlo::jobs
