#pragma once
// How many files on the disk hold a recording's bytes: names are gathered
// under a folder and counted once per file (device and inode), so a second
// name of the same file is no second copy.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"

namespace vexlo::recording_copies {

inline std::string file_sha256(const std::filesystem::path& p) {
  return sha256_hex(fs::read_file_bounded(p, 256ull << 20).value());
}

inline std::size_t files_with_bytes_of(const std::filesystem::path& folder, const std::filesystem::path& original) {
  const std::string want = file_sha256(original);
  std::set<std::pair<std::uint64_t, std::uint64_t>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st {};
    if (!e.is_regular_file() || ::stat(e.path().c_str(), &st) != 0) continue;
    if (static_cast<std::uint64_t>(st.st_size) != std::filesystem::file_size(original)) continue;
    if (file_sha256(e.path()) == want) files.emplace(st.st_dev, st.st_ino);
  }
  return files.size();
}

inline std::uint64_t link_count(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_nlink) : 0;
}

inline std::uint64_t device_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_dev) : 0;
}

}  // namespace vexlo::recording_copies
