/*
 * Keeps the user's sound library: the saved folder choice, the rules on which folders may be used,
 * a bounded scan for sound files, and the lookup of one file by relative path. A scan validates
 * the folder, walks it without following links and records the paths found in a cache shared by
 * the whole process. Before a file is used, ensure_sound_listed checks it against that cache and
 * resolve_sound_library_file checks it against the disk. The settings file is replaced as a whole,
 * so a reader sees either the old choice or the new one.
 */
#include "vexlo/nle/audio/sound_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/json.h"
#include "vexlo/core/text.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/platform/files.h"

namespace vexlo::nle::audio {

namespace {

Error library_error(std::string_view code) { return make_error(std::string(code), std::string(code)); }

// The paths of the latest scan and the folder they belong to. The mutex guards both, since paths
// are meaningless with another folder's name; an unset folder means no scan has run yet.
struct ListedSounds {
  std::mutex mu;
  std::optional<std::string> folder;
  std::set<std::string> paths;
};
ListedSounds& listed_sounds() {
  // Allocated once and never freed, so a thread still running at process exit cannot meet a
  // destroyed mutex.
  static ListedSounds* cache = new ListedSounds();
  return *cache;
}

// The set is built before the lock is taken, which keeps the locked part short, and then folder
// and paths change together.
void replace_cache(const std::string& folder, const std::vector<SoundLibraryEntry>& entries) {
  std::set<std::string> paths;
  for (const SoundLibraryEntry& e : entries) paths.insert(e.relative_path);
  std::lock_guard lock(listed_sounds().mu);
  listed_sounds().folder = folder;
  listed_sounds().paths = std::move(paths);
}

bool at_or_below(const std::string& path, const std::string& root) {
  const std::string key = sound_library_path_key(root);
  if (key.empty()) return true;  // "/" holds everything
  // The added slash keeps siblings apart: "/data/app2" is not below "/data/app", though the text
  // starts the same.
  return path == key || path.starts_with(key + "/");
}

bool is_network_mount(const std::string& path) {
  const std::optional<std::uint64_t> type = platform::file_system_type(path);
  // A file system whose type cannot be read is treated as local.
  if (!type) return false;
  switch (static_cast<unsigned long>(*type)) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB
    case 0x65735546:  // FUSE
      return true;
    default:
      return false;
  }
}

// An app data folder that cannot be resolved is left out of the list and does not fail the
// validation.
std::vector<std::string> refused_roots() {
  std::vector<std::string> roots = platform::system_folders();
  if (auto local = local_app_data_dir(); local.ok()) roots.push_back(local->string());
  if (auto roaming = roaming_app_data_dir(); roaming.ok()) roots.push_back(roaming->string());
  return roots;
}

std::string stem_of(std::string_view name) {
  const auto dot = name.rfind('.');
  // A leading dot starts a name, not an extension: "a.b.wav" gives "a.b", while ".wav" stays
  // ".wav".
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

// The case-insensitive sort key: full Unicode lower case, so "Échos" sorts
// with "échos" and not after every ASCII name.
std::string sort_key(std::string_view s) { return unicode_lower(s); }

// Joins the first count parts: {"a", "b", "c.wav"} with 2 gives "a/b", and a count of 0 gives an
// empty string.
std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

}  // namespace

std::string serialize_sound_library_listing(const SoundLibraryListing& l) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["folderName"] = l.folder_name ? nlohmann::ordered_json(*l.folder_name) : nlohmann::ordered_json(nullptr);
  out["available"] = l.available;
  out["entries"] = nlohmann::ordered_json::array();
  for (const SoundLibraryEntry& e : l.entries) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["relativePath"] = e.relative_path;
    entry["name"] = e.name;
    entry["group"] = e.group;
    entry["byteLength"] = e.byte_length;
    out["entries"].push_back(std::move(entry));
  }
  out["truncated"] = l.truncated;
  // File names are raw bytes and may not be valid UTF-8. The replace handler substitutes such
  // bytes, where the default one would throw.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_sound_file_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string ext = ascii_lower(name.substr(dot + 1));
  return ext == "mp3" || ext == "wav" || ext == "m4a" || ext == "flac";
}

// Judges a single path component. It does not look for slashes, so callers split a path first.
bool is_safe_sound_name(std::string_view name) {
  // Besides the two directory names, a name ending in a space or a dot is refused.
  if (name.empty() || name == "." || name == ".." || name.back() == ' ' || name.back() == '.') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(name[i + 1]) >= 0x80)
      return false;
    if (std::string_view(":\"*<>?|").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

// Makes folder spellings comparable: "/a/b//" becomes "/a/b". The root "/" becomes an empty
// string, which callers have to handle.
std::string sound_library_path_key(std::string_view path) {
  std::string key(path);
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

Result<std::filesystem::path> sound_library_settings_path() {
  auto dir = roaming_app_data_dir();
  if (!dir.ok()) return make_error("SOUND_LIBRARY_SETTINGS", "Resolve sound library settings: " + dir.error().message);
  return *dir / "sound-library.json";
}

// A missing, unreadable, oversized or malformed settings file has the same result as no choice at
// all, so callers deal with one empty case.
std::optional<std::string> load_sound_library_folder() {
  auto path = sound_library_settings_path();
  if (!path.ok()) return std::nullopt;
  auto bytes = fs::read_file_bounded(*path, 1024 * 1024);
  if (!bytes.ok()) return std::nullopt;
  auto value = json::parse_value(*bytes);
  if (!value.ok() || !value->is_object()) return std::nullopt;
  auto it = value->find("folder");
  if (it == value->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Status save_sound_library_folder(const std::filesystem::path& settings, const std::string& folder) {
  auto failed = [](std::string cause) { return make_error("SOUND_LIBRARY_SETTINGS", "Save sound library settings: " + cause); };
  std::error_code ec;
  std::filesystem::create_directories(settings.parent_path(), ec);
  if (ec) return failed(ec.message());
  json::Value doc{{"folder", folder}, {"version", 1}};
  const std::string bytes = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  std::filesystem::path staging = settings;
  // The time and process id keep savers from sharing a staging file, as in
  // "sound-library.json.<ns>-<pid>.partial". It lies beside the settings file, so the rename stays
  // within one file system.
  staging.replace_extension("json." + std::to_string(std::max<long long>(ns, 0)) + "-" + std::to_string(::getpid()) +
                            ".partial");
  const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return failed(io::errno_text(errno));
  std::string_view rest = bytes;
  std::string error;
  // write may accept only part of the buffer, so the loop goes on with the rest. An interrupted
  // call is repeated, and a result of zero counts as an error so that the loop cannot spin.
  while (!rest.empty() && error.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? io::errno_text(errno) : "failed to write whole buffer";
    else rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an empty or partial file.
  if (error.empty() && ::fsync(fd) != 0) error = io::errno_text(errno);
  ::close(fd);
  if (error.empty() && ::rename(staging.c_str(), settings.c_str()) != 0) error = io::errno_text(errno);
  if (!error.empty()) {
    ::unlink(staging.c_str());
    return failed(error);
  }
  return {};
}

// Returns the canonical path. Links and ".." are resolved first because the checks below compare
// text, and a link to a refused folder would otherwise slip past them.
Result<std::string> validate_sound_library_folder(const std::string& folder) {
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return library_error("SOUND_LIBRARY_UNAVAILABLE");
  const std::string canonical(resolved);
  std::free(resolved);
  if (is_network_mount(canonical)) return library_error("SOUND_LIBRARY_NETWORK_DENIED");
  if (canonical == "/") return library_error("SOUND_LIBRARY_FOLDER_DENIED");
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return library_error("SOUND_LIBRARY_FOLDER_DENIED");
  // Refuses the home folder itself; folders inside it go on to the remaining checks.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0' &&
                                              sound_library_path_key(home) == canonical)
    return library_error("SOUND_LIBRARY_FOLDER_DENIED");
  // Every top-level folder named lib* (lib, lib32, lib64, libx32, ...).
  if (canonical.starts_with("/lib")) return library_error("SOUND_LIBRARY_FOLDER_DENIED");
  // A root with an empty key is skipped, because at_or_below takes it as holding everything and
  // would refuse every folder.
  for (const std::string& root : refused_roots())
    if (!sound_library_path_key(root).empty() && at_or_below(canonical, root))
      return library_error("SOUND_LIBRARY_FOLDER_DENIED");
  // Tested in both directions: a library inside a private root is refused, and so is one that
  // contains it. With a private root "/p/media", both "/p/media/x" and "/p" fail, since a scan of
  // "/p" would walk into it.
  for (const std::string& root : media::private_media_roots())
    if (at_or_below(canonical, root) || at_or_below(sound_library_path_key(root), canonical))
      return library_error("SOUND_LIBRARY_FOLDER_DENIED");
  return canonical;
}

SoundLibraryListing scan_sound_library_folder(const std::string& folder) {
  SoundLibraryListing listing;
  // Without the trailing slashes filename() gives the last folder name. For "/" nothing is left
  // and folder_name stays unset.
  const std::filesystem::path given(sound_library_path_key(folder));
  if (given.has_filename()) listing.folder_name = given.filename().string();
  auto canonical = validate_sound_library_folder(folder);
  if (!canonical.ok()) {
    // Clears the cache too, so sounds listed earlier do not stay admissible once the folder is
    // refused. The listing still carries the folder name, with available false.
    replace_cache(folder, {});
    return listing;
  }
  listing.available = true;
  struct Pending {
    std::vector<std::string> parts;  // below the library folder
  };
  // Starts with one entry without parts, the library folder itself. An explicit stack replaces
  // recursion, and each entry holds a path relative to the library.
  std::vector<Pending> stack{{{}}};
  std::size_t folders = 0, seen = 0;
  while (!stack.empty() && !listing.truncated) {
    Pending at = std::move(stack.back());
    stack.pop_back();
    if (++folders > kLibraryMaxFolders) {
      listing.truncated = true;
      break;
    }
    std::string path = *canonical;
    for (const std::string& p : at.parts) path += "/" + p;
    // O_NOFOLLOW makes the open fail if the folder was swapped for a link after it was queued;
    // such a folder is skipped like an unreadable one.
    const int dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) continue;
    // On success the stream owns dfd and closedir closes it. Until then dfd remains usable for
    // fstatat below.
    DIR* dir = ::fdopendir(dfd);
    if (dir == nullptr) {
      ::close(dfd);
      continue;
    }
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // Counts every name except "." and "..", even those skipped later, so a folder full of other
      // files cannot make the scan endless.
      if (++seen > kLibraryMaxEntries) {
        listing.truncated = true;
        break;
      }
      if (!is_safe_sound_name(name)) continue;
      struct stat st {};
      // Links are skipped, so the walk neither leaves the library nor runs in a circle.
      if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
      std::vector<std::string> parts = at.parts;
      parts.push_back(name);
      if (S_ISDIR(st.st_mode)) {
        // Bounds the parts of a listed path, file name included. With a limit of 3, "a/b" is still
        // entered but "a/b/c" is not.
        if (parts.size() < kLibraryMaxDepth) stack.push_back({std::move(parts)});
        continue;
      }
      if (!S_ISREG(st.st_mode) || !is_sound_file_extension(name)) continue;
      // Tested only when a further sound turns up, so a library with exactly the maximum is not
      // marked as truncated.
      if (listing.entries.size() >= kLibraryMaxSounds) {
        listing.truncated = true;
        break;
      }
      // "ui/tap.wav" is stored with name "tap" and group "ui"; a file directly in the library has
      // an empty group.
      listing.entries.push_back(SoundLibraryEntry{join(parts, parts.size()), stem_of(name),
                                                  join(parts, parts.size() - 1), static_cast<std::uint64_t>(st.st_size)});
    }
    ::closedir(dir);
  }
  // readdir gives no useful order. Sorting by group and then name puts the empty group first, and
  // equal keys keep the order in which they were read.
  std::stable_sort(listing.entries.begin(), listing.entries.end(), [](const auto& a, const auto& b) {
    const std::string ga = sort_key(a.group), gb = sort_key(b.group);
    if (ga != gb) return ga < gb;
    return sort_key(a.name) < sort_key(b.name);
  });
  // Cached under the folder as given, not the canonical path, because the later lookup compares it
  // with the folder its caller passes.
  replace_cache(folder, listing.entries);
  return listing;
}

Status ensure_sound_listed(const std::string& folder, const std::string& relative_path) {
  // Three outcomes: no value when the cache belongs to another folder, otherwise whether the path
  // is listed. The lock ends with the lambda, as the scan below takes the same mutex and would
  // deadlock.
  auto lookup = [&]() -> std::optional<bool> {
    std::lock_guard lock(listed_sounds().mu);
    if (!listed_sounds().folder || sound_library_path_key(*listed_sounds().folder) != sound_library_path_key(folder))
      return std::nullopt;
    return listed_sounds().paths.count(relative_path) != 0;
  };
  auto found = lookup();
  // Only a cache for another folder causes a scan. A file added since the last scan stays refused
  // until the folder is listed again.
  if (!found) {
    (void)scan_sound_library_folder(folder);
    found = lookup();
  }
  // The second lookup can still be empty if another thread scanned a different folder in between;
  // that counts as not listed.
  if (!found || !*found) return library_error("SOUND_LIBRARY_NOT_LISTED");
  return {};
}

Result<ResolvedLibraryFile> resolve_sound_library_file(const std::string& folder, const std::string& relative_path) {
  // An embedded NUL would cut the path short at c_str(), so the file opened would differ from the
  // one checked.
  if (relative_path.empty() || relative_path.size() > 1024 ||
      relative_path.find('\0') != std::string::npos || relative_path.find('\\') != std::string::npos)
    return library_error("SOUND_LIBRARY_PATH_INVALID");
  std::size_t start = 0;
  for (;;) {
    const auto slash = relative_path.find('/', start);
    const std::string part = relative_path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Checking each part also rejects "..", and the empty parts made by leading, doubled or
    // trailing slashes: "a//b.wav" splits into "a", "" and "b.wav".
    if (!is_safe_sound_name(part)) return library_error("SOUND_LIBRARY_PATH_INVALID");
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!is_sound_file_extension(relative_path)) return library_error("SOUND_LIBRARY_PATH_INVALID");
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return library_error("SOUND_LIBRARY_UNAVAILABLE");
  const std::string root(resolved);
  std::free(resolved);
  const std::string joined = root + "/" + relative_path;
  struct stat st {};
  // lstat looks only at the last component itself, so a file that is a link is refused here.
  if (::lstat(joined.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
    return library_error("SOUND_LIBRARY_FILE_UNAVAILABLE");
  // Links in the folders between root and file are followed by lstat. Resolving the full path
  // exposes them, and the result must still lie within the root.
  char* real = ::realpath(joined.c_str(), nullptr);
  if (real == nullptr) return library_error("SOUND_LIBRARY_FILE_UNAVAILABLE");
  const std::string canonical(real);
  std::free(real);
  if (!media::media_path_within(canonical, root)) return library_error("SOUND_LIBRARY_PATH_INVALID");
  // The root is canonical, and the file is that root plus the relative path as requested.
  return ResolvedLibraryFile{root, joined};
}

}  // namespace vexlo::nle::audio
