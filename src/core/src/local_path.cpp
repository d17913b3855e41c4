#include "vexlo/core/local_path.h"

#include <sys/vfs.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "vexlo/core/text.h"

namespace vexlo::fs {
namespace {

constexpr std::size_t kMaxPathBytes = 4096;

std::vector<std::string_view> path_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t slash = text.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
    if (end > i) parts.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

// File systems whose reads go over a network or through a user-space
// daemon: a file there can block a reader for minutes or change between
// the check and the use.
bool is_remote_file_system(std::uint64_t type) {
  constexpr std::array<std::uint64_t, 10> kRemote = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x65735546,  // FUSE
      0x73757245,  // Coda
      0x5346414F,  // AFS
      0x01021997,  // 9P
      0x00C36400,  // Ceph
      0x564C,      // NCP
  };
  for (std::uint64_t remote : kRemote)
    if (type == remote) return true;
  return false;
}

// The file system of the nearest folder of the path that exists.
bool lies_on_local_file_system(const std::vector<std::string_view>& parts) {
  for (std::size_t keep = parts.size() + 1; keep-- > 0;) {
    std::string prefix;
    for (std::size_t i = 0; i < keep; ++i) prefix.append("/").append(parts[i]);
    if (prefix.empty()) prefix = "/";
    struct statfs info {};
    if (::statfs(prefix.c_str(), &info) == 0)
      return !is_remote_file_system(static_cast<std::uint64_t>(static_cast<std::uint32_t>(info.f_type)));
    if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG) return false;
  }
  return false;
}

}  // namespace

std::string normalize_absolute_path(std::string_view text) {
  std::string out;
  for (std::string_view part : path_parts(text)) out.append("/").append(part);
  return out.empty() ? "/" : out;
}

bool is_absolute_local_path(std::string_view text) {
  if (text.empty() || text.size() > kMaxPathBytes || text.front() != '/') return false;
  if (text.find('\0') != std::string_view::npos || !is_valid_utf8(text)) return false;
  const std::vector<std::string_view> parts = path_parts(text);
  for (std::string_view part : parts)
    if (part == "." || part == "..") return false;
  // Kernel and device files are no user's pictures, and reading some of
  // them blocks or has effects.
  if (!parts.empty() && (parts[0] == "proc" || parts[0] == "sys" || parts[0] == "dev")) return false;
  return lies_on_local_file_system(parts);
}

}  // namespace vexlo::fs
