/*
 * Decides whether an export may be written to a path, and remembers per window which destinations
 * were given. Vetting goes from the text of the path to its folder on disk, then to the resolved
 * destination, and the first failed test names the error. ExportDestinations keeps its grants
 * newest first under one mutex and compares paths in their rebuilt form, both when storing and
 * when searching.
 */
#include "vexlo/media/export_destination.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/text.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/platform/files.h"

namespace vexlo::media {
namespace {

Error token(const char* text) { return make_error(text, text); }

// The folder and the file name of a rebuilt path.
std::pair<std::string, std::string> split_leaf(const std::string& output) {
  const std::size_t slash = output.rfind('/');
  // Expects a leading slash, as rebuilt_path gives: /a.mp4 splits into / and a.mp4, and / into /
  // and an empty name.
  return {slash == 0 ? "/" : output.substr(0, slash), output.substr(slash + 1)};
}

}  // namespace

bool is_local_disk_path(std::string_view text) {
  // Texts from JSON are valid UTF-8 already; a NUL would cut the path short
  // at the system's door.
  if (text.empty() || text[0] != '/' || text.find('\0') != std::string_view::npos) return false;
  for (std::string_view part : split_path_parts(text))
    if (part == "." || part == "..") return false;
  return true;
}

std::string rebuilt_path(std::string_view text) {
  std::string out;
  for (std::string_view part : split_path_parts(text)) {
    out.push_back('/');
    out.append(part);
  }
  return out.empty() ? "/" : out;
}

bool is_inside_package(std::string_view path) {
  for (std::string_view part : split_path_parts(path)) {
    if (part == "..") continue;
    const std::size_t dot = part.rfind('.');
    // A name that only starts with a dot has no extension here, so Film.VEXLO counts as a package
    // and a folder called .vexlo does not.
    if (dot == std::string_view::npos || dot == 0) continue;
    if (equals_ascii_case_insensitive(part.substr(dot + 1), "vexlo")) return true;
  }
  return false;
}

bool remote_file_system_type(std::int64_t type) {
  // The cast keeps the low 32 bits, so a type that arrives sign-extended still matches: -11317950
  // becomes 0xFF534D42.
  switch (static_cast<std::uint32_t>(type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9p
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
      return true;
    default:
      return false;
  }
}

bool on_local_file_system(const std::string& path) {
  const std::optional<std::uint64_t> type = platform::file_system_type(path);
  // A file system whose type cannot be read counts as not local.
  if (!type) return false;
  return !remote_file_system_type(static_cast<std::int64_t>(*type));
}

bool is_directory(const std::string& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

std::optional<std::string> final_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::vector<std::string> protected_export_roots() {
  std::vector<std::string> roots = private_media_roots();
  if (auto local = local_app_data_dir(); local.ok()) roots.push_back(local->string());
  if (auto roaming = roaming_app_data_dir(); roaming.ok()) roots.push_back(roaming->string());
  return roots;
}

Result<VettedExportDestination> vet_export_destination(std::string_view output_path, std::string_view format,
                                                       const std::vector<std::string>& protected_roots) {
  if (output_path.size() > kMaxExportPathBytes || !is_local_disk_path(output_path))
    return make_error(kExportPathFormCode, kExportPathForm);
  const std::string output = rebuilt_path(output_path);
  const auto [parent, leaf] = split_leaf(output);
  const std::size_t dot = leaf.rfind('.');
  // Only the file's extension is lowered, so `format` must already be lower case: Clip.MP4 passes
  // for mp4, while .mp4 has no name before its dot and fails.
  if (dot == std::string::npos || dot == 0 || ascii_lower(leaf.substr(dot + 1)) != format)
    return token("EXPORT_FORMAT_MISMATCH");
  if (leaf.empty()) return make_error(kExportPathFormCode, kExportPathForm);
  if (!is_directory(parent)) return token("EXPORT_PARENT_MISSING");
  std::optional<std::string> resolved = final_path(parent);
  if (!resolved) return token("EXPORT_PARENT_MISSING");
  if (!is_local_disk_path(*resolved) || !on_local_file_system(*resolved)) return token("EXPORT_DESTINATION_NOT_LOCAL");
  // Both forms are tested because a link can lead into a package from outside, or out of one from
  // inside.
  if (is_inside_package(parent) || is_inside_package(*resolved)) return token("EXPORT_DESTINATION_IN_PACKAGE");
  // The folder is resolved but the leaf is not, since the file may not exist yet. The protected
  // roots are compared with this resolved form.
  VettedExportDestination out{output, join_media_path(*resolved, leaf), false};
  if (media_path_overlaps_any(out.destination, protected_roots)) return token("EXPORT_DESTINATION_PROTECTED");
  struct stat facts {};
  // lstat does not follow a link at the destination, so a link counts as an existing entry even
  // when it points to a folder.
  if (::lstat(out.destination.c_str(), &facts) == 0) {
    if (S_ISDIR(facts.st_mode)) return token("EXPORT_DESTINATION_IS_DIRECTORY");
    out.exists = true;
  } else if (errno != ENOENT) {
    return token("EXPORT_DESTINATION_UNAVAILABLE");
  }
  return out;
}

void ExportDestinations::give(std::string_view label, ExportDestinationGrant grant) {
  grant.path = rebuilt_path(grant.path);
  std::lock_guard lock(mutex_);
  std::vector<ExportDestinationGrant>& grants = windows_[std::string(label)];
  // Giving the same path again moves it to the front instead of filling a second place. A file
  // grant and a folder grant for one path stay separate. The resize below then drops the oldest.
  std::erase_if(grants, [&](const ExportDestinationGrant& g) { return g.path == grant.path && g.folder == grant.folder; });
  grants.insert(grants.begin(), std::move(grant));
  if (grants.size() > kKeptPerWindow) grants.resize(kKeptPerWindow);
}

std::optional<ExportDestinationGrant> ExportDestinations::find(std::string_view label, std::string_view path) const {
  const std::string asked = rebuilt_path(path);
  const std::string folder = split_leaf(asked).first;
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(std::string(label));
  if (it == windows_.end()) return std::nullopt;
  for (const ExportDestinationGrant& grant : it->second)
    if (grant.folder ? grant.path == folder && asked != folder : grant.path == asked) return grant;
  return std::nullopt;
}

void ExportDestinations::forget_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  windows_.erase(std::string(label));
}

}  // namespace vexlo::media
