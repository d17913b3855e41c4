/*
 * Compares and classifies media paths as text, component by component, and checks the content of
 * pasted PNG files through an open descriptor. Containment, the remainder below a root and the
 * package rules rest on one splitter that ignores repeated and trailing slashes. The comparisons
 * do not resolve links, "." or "..", so a caller that needs real locations must pass canonical
 * paths.
 */
#include "vexlo/media/media_paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vexlo/core/app_paths.h"
#include "vexlo/media/media_files.h"

namespace vexlo::media {
namespace {

// The returned views point into path, so its characters must outlive the result. "/a//b/" gives
// "a" and "b"; "" and "/" give an empty list.
std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    if (i > start) out.push_back(path.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string join_media_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// Keeps whether the path was absolute while dropping extra slashes: "//a//b/" becomes "/a/b", "a/"
// becomes "a" and "/" stays "/".
std::string normalized_media_path(std::string_view path) {
  std::string out;
  if (!path.empty() && path[0] == '/') out.push_back('/');
  for (std::string_view part : split_components(path)) {
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part);
  }
  return out;
}

// Whole components are compared, so "/a/bc" is not within "/a/b", as a plain prefix test would
// claim. A path counts as within itself, and "/" contains any absolute path.
bool media_path_within(std::string_view path, std::string_view root) {
  bool path_absolute = !path.empty() && path[0] == '/';
  bool root_absolute = !root.empty() && root[0] == '/';
  if (path_absolute != root_absolute) return false;
  auto p = split_components(path);
  auto r = split_components(root);
  if (r.size() > p.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i)
    if (p[i] != r[i]) return false;
  return true;
}

// Both directions count, because a folder above a root contains that root just as a path below it
// is contained.
bool media_path_overlaps_any(std::string_view path, const std::vector<std::string>& roots) {
  for (const std::string& root : roots)
    if (media_path_within(path, root) || media_path_within(root, path)) return true;
  return false;
}

std::vector<std::string> private_media_roots() {
  std::vector<std::string> roots;
  auto add = [&roots](const std::string& base) {
    if (base.empty()) return;
    roots.push_back(base + "/.codex");
    // The program's own data folder is named "vexlo" here (app_paths.h).
    roots.push_back(base + "/vexlo/updates");
  };
  // An unset, empty or relative HOME adds no root.
  if (const char* home = std::getenv("HOME"); home && *home == '/') add(home);
  if (auto roaming = roaming_app_data_dir(); roaming.ok()) add(roaming->parent_path().string());
  if (auto local = local_app_data_dir(); local.ok()) add(local->parent_path().string());
  return roots;
}

Status deny_private_media_path(std::string_view path, std::string_view grant_store_folder) {
  std::string p = normalized_media_path(path);
  std::string folder = normalized_media_path(grant_store_folder);
  // Both strings are normalized, so the length test means strictly below: the folder itself passes
  // this step, while a path inside it is refused.
  if (p.size() > folder.size() && media_path_within(p, folder)) return media_error("MEDIA_GRANT_PRIVATE");
  for (std::string_view part : split_components(p))
    if (part == ".codex") return media_error("MEDIA_GRANT_PRIVATE");
  return {};
}

// nullopt means path lies outside root, whereas an empty list means the two are the same.
std::optional<std::vector<std::string>> relative_components(std::string_view root, std::string_view path) {
  if (!media_path_within(path, root)) return std::nullopt;
  auto p = split_components(path);
  auto r = split_components(root);
  std::vector<std::string> rest;
  for (std::size_t i = r.size(); i < p.size(); ++i) rest.emplace_back(p[i]);
  return rest;
}

std::optional<MediaKind> classify_package_media_path(std::string_view root, std::string_view path,
                                                     std::string_view kind) {
  auto rel = relative_components(root, path);
  if (!rel) return std::nullopt;
  const std::vector<std::string>& c = *rel;
  // Directly under assets just pasted pictures such as "clipboard-1.png" are accepted, and then
  // only for kind "image".
  if (c.size() == 2 && c[0] == "assets") {
    if (kind == "image" && c[1].size() >= 10 && c[1].starts_with("clipboard-") && c[1].ends_with(".png"))
      return MediaKind::Image;
    return std::nullopt;
  }
  if (c.size() != 3 || c[0] != "media" || c[1] != "owned") return std::nullopt;
  const std::string& leaf = c[2];
  // For these kinds the leaf name is not examined; caption and telemetry below do constrain it.
  if (kind == "image") return MediaKind::Image;
  if (kind == "video" || kind == "webcam") return MediaKind::Video;
  if (kind == "audio") return MediaKind::Audio;
  if (kind == "caption") {
    bool named = (leaf.size() >= 9 && leaf.starts_with("captions-")) ||
                 (leaf.size() >= 15 && leaf.starts_with("reels-captions-"));
    if (named && leaf.ends_with(".json")) return MediaKind::Text;
    return std::nullopt;
  }
  if (kind == "telemetry" && leaf == "telemetry.json") return MediaKind::Text;
  return std::nullopt;
}

// An empty Status is also returned for paths this check does not apply to, so success alone does
// not show that the file is a PNG.
Status check_clipboard_png_asset(std::string_view root, std::string_view path, int fd) {
  auto rel = relative_components(root, path);
  if (!rel || rel->size() != 2) return {};
  const std::string& folder = (*rel)[0];
  const std::string& name = (*rel)[1];
  if (folder != "assets" || name.size() < 10 || !name.starts_with("clipboard-") || !name.ends_with(".png"))
    return {};
  auto facts = read_file_facts(fd);
  if (!facts.ok()) return media_error("MEDIA_FILE_UNAVAILABLE");
  if (facts->links != 1) return media_error("MEDIA_HARDLINK_DENIED");
  static constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  unsigned char head[8] = {};
  std::size_t got = 0;
  while (got < sizeof(head)) {
    // pread with explicit offsets leaves the descriptor's position untouched, and the loop goes on
    // after short reads.
    ssize_t n = ::pread(fd, head + got, sizeof(head) - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    // End of file and read errors both stop here with got below 8, which the final test refuses.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != sizeof(head) || std::memcmp(head, kSignature, sizeof(head)) != 0) return media_error("MEDIA_TYPE_DENIED");
  return {};
}

}  // namespace vexlo::media
