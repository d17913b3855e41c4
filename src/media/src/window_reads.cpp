/*
 * Decides whether a window may read a set of paths. Each path must be on a local disk and either
 * match a source the registry lists for that window or lie under one of the caller's own folders;
 * one refusal refuses the whole set.
 */
#include "vexlo/media/window_reads.h"

#include <sys/stat.h>

#include <optional>

#include "vexlo/media/export_destination.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_paths.h"

namespace vexlo::media {
namespace {

// A file under one of the folders, where it really is (links resolved); a
// path that names nothing by its own text, which holds no "..".
bool under_own_root(const std::string& path, const std::vector<std::string>& own_roots) {
  if (own_roots.empty()) return false;
  const std::optional<std::string> resolved = final_path(path);
  for (const std::string& root : own_roots) {
    if (!resolved) {
      if (media_path_within(rebuilt_path(path), rebuilt_path(root))) return true;
      continue;
    }
    // The root is resolved as well, so both sides compare alike: if "/w/cache" links to "/d/c",
    // then "/w/cache/a.png" becomes "/d/c/a.png" and is still inside.
    const std::optional<std::string> resolved_root = final_path(root);
    if (resolved_root && media_path_within(*resolved, *resolved_root)) return true;
  }
  return false;
}

bool admitted(const std::vector<HeldMediaSource>& held, const std::string& path) {
  struct stat st {};
  const bool there = ::stat(path.c_str(), &st) == 0;
  for (const HeldMediaSource& source : held) {
    if (!there) {
      if (source.path == path) return true;
      continue;
    }
    // Device and inode are compared with the held handle, so another spelling or a link to the
    // same file matches. Text comparison serves just for paths that stat cannot reach.
    struct stat entry {};
    if (::fstat(source.handle.get(), &entry) == 0 && entry.st_dev == st.st_dev && entry.st_ino == st.st_ino)
      return true;
  }
  return false;
}

}  // namespace

Status check_window_may_read(const LocalMediaRegistry& registry, std::string_view label,
                             const std::vector<std::string>& paths, const std::vector<std::string>& own_roots) {
  if (paths.empty()) return {};
  const Error unadmitted = media_error(kMediaSourceUnadmitted);
  for (const std::string& path : paths)
    if (!is_local_disk_path(path)) return unadmitted;
  VX_ASSIGN_OR_RETURN(std::vector<HeldMediaSource> held, registry.list_window_media(label));
  for (const std::string& path : paths)
    if (!admitted(held, path) && !under_own_root(path, own_roots)) return unadmitted;
  return {};
}

}  // namespace vexlo::media
