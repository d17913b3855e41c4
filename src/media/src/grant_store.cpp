/*
 * Loads, saves and shares the protected store of media grants, and checks the files that grants
 * refer to. A load opens the folder, locks a file inside it, clears a leftover pending file, then
 * reads, unprotects and parses the record. The store keeps the folder and lock descriptors, so the
 * lock outlasts the load and saves work relative to the held folder. A save writes a pending file,
 * syncs it and renames it over the data file. A failure once the disk work has begun blocks
 * further saves through that store.
 */
#include "vexlo/media/grant_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/ids.h"
#include "vexlo/core/json.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/platform/secret_store.h"

namespace vexlo::media {
namespace {

constexpr std::size_t kJsonLimit = 1'000'000;
// Stands 4096 bytes above kJsonLimit, as room for what protection adds; a larger file is refused
// when it is read back.
constexpr std::size_t kBlobLimit = 1'004'096;
constexpr const char* kLockName = "grants.lock";
constexpr const char* kDataName = "grants.dpapi";
constexpr const char* kPendingName = "grants.pending";

// Opens `name` in the held folder `dir` (whose canonical path is
// `dir_path`) as the mode says, never following a link there.
Result<fs::UniqueFd> open_in_namespace(int dir, std::string_view dir_path, std::string_view name, GrantFileMode mode) {
  if (!fs::is_plain_name(name)) return media_error("MEDIA_GRANT_NAMESPACE");
  // O_NONBLOCK keeps the open from waiting on a FIFO that has this name; the regular-file test
  // below then turns it away.
  int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  switch (mode) {
    case GrantFileMode::Read: flags |= O_RDONLY; break;
    case GrantFileMode::Lock: flags |= O_RDWR | O_CREAT; break;
    // O_EXCL makes an existing file an error, so a save cannot write into a pending file it did
    // not create.
    case GrantFileMode::Create: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  int raw = ::openat(dir, std::string(name).c_str(), flags, 0600);
  if (raw < 0) return media_error(errno == ELOOP ? "MEDIA_GRANT_NAMESPACE" : "MEDIA_GRANT_STORAGE");
  fs::UniqueFd fd(raw);
  auto facts = read_file_facts(fd.get());
  if (!facts.ok() || !facts->regular) return media_error("MEDIA_GRANT_NAMESPACE");
  if (!verify_final_media_path(fd.get(), join_media_path(dir_path, name)).ok())
    return media_error("MEDIA_GRANT_NAMESPACE");
  return fd;
}

// Absence is a normal answer, but a folder or link in the file's place is an error, so neither is
// mistaken for a usable file.
Result<bool> exists_in_namespace(int dir, std::string_view name) {
  struct stat st {};
  if (::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return media_error("MEDIA_GRANT_STORAGE");
  }
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return media_error("MEDIA_GRANT_NAMESPACE");
  return true;
}

Result<std::string> protect_media_grant_blob(std::string_view bytes, bool protect) {
  // The limit is on the input in both directions. Empty input gets the capacity code too, so an
  // empty data file fails to load rather than counting as no grants.
  if (bytes.empty() || bytes.size() > kBlobLimit) return media_error("MEDIA_GRANT_CAPACITY");
  auto secrets = platform::SecretStore::for_current_user();
  if (!secrets.ok()) return media_error("MEDIA_GRANT_CORRUPT");
  auto out = protect ? secrets->protect(bytes, kGrantStoreLabel) : secrets->unprotect(bytes, kGrantStoreLabel);
  if (!out.ok()) return media_error("MEDIA_GRANT_CORRUPT");
  return std::move(*out);
}

Result<std::string> read_media_grant_file(int dir, std::string_view dir_path, std::string_view name) {
  VX_ASSIGN_OR_RETURN(fs::UniqueFd fd, open_in_namespace(dir, dir_path, name, GrantFileMode::Read));
  auto before = read_file_facts(fd.get());
  if (!before.ok()) return media_error("MEDIA_GRANT_STORAGE");
  if (before->size > kBlobLimit) return media_error("MEDIA_GRANT_CORRUPT");
  // One byte over the limit, so that a file which grew past it after the size check shows up as
  // got > kBlobLimit instead of being cut off unnoticed.
  std::string bytes(kBlobLimit + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return media_error("MEDIA_GRANT_STORAGE");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  // Facts taken on both sides of the read expose a writer at work. If 500 bytes were there before
  // and 600 are read, got differs from before->size; a rewrite of equal length can show only in
  // the modified time.
  auto after = read_file_facts(fd.get());
  if (!after.ok()) return media_error("MEDIA_GRANT_STORAGE");
  if (before->before_1970 || after->before_1970) return media_error("MEDIA_GRANT_SOURCE");
  if (got > kBlobLimit || got != before->size || after->size != before->size || after->modified != before->modified)
    return media_error("MEDIA_GRANT_CORRUPT");
  return bytes;
}

Result<fs::UniqueFd> open_checked_dir(std::string_view path) {
  struct stat st {};
  std::string text(path);
  // lstat refuses a link or a non-folder, and O_NOFOLLOW refuses a link swapped in between the two
  // calls. The last check ties the descriptor to the canonical path.
  if (::lstat(text.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return media_error("MEDIA_GRANT_NAMESPACE");
  int raw = ::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (raw < 0) return media_error("MEDIA_GRANT_NAMESPACE");
  fs::UniqueFd fd(raw);
  auto canonical = canonical_path(path);
  if (!canonical.ok() || !verify_final_media_path(fd.get(), *canonical).ok()) return media_error("MEDIA_GRANT_NAMESPACE");
  return fd;
}

// One attempt of the load (steps 3 to 13).
Result<MediaGrantStore> load_once(std::string_view folder, MediaGrantStore store,
                                  const std::function<void(MediaGrantStore&, std::string, fs::UniqueFd, fs::UniqueFd,
                                                           fs::UniqueFd, MediaGrantRecord)>& fill) {
  if (folder.empty() || folder[0] != '/') return media_error("MEDIA_GRANT_NAMESPACE");
  std::string_view name = path_leaf(folder);
  std::string_view parent = path_parent(folder);
  if (parent.empty() || !fs::is_plain_name(name)) return media_error("MEDIA_GRANT_NAMESPACE");

  if (!fs::create_dirs_and_open(std::string(parent)).ok()) return media_error("MEDIA_GRANT_STORAGE");
  auto canonical_parent = canonical_path(parent);
  if (!canonical_parent.ok()) return media_error("MEDIA_GRANT_NAMESPACE");
  VX_ASSIGN_OR_RETURN(fs::UniqueFd parent_fd, check_grant_namespace_dir(*canonical_parent));

  std::string ns_path = join_media_path(*canonical_parent, name);
  if (::mkdirat(parent_fd.get(), std::string(name).c_str(), 0700) != 0 && errno != EEXIST)
    return media_error("MEDIA_GRANT_STORAGE");
  VX_ASSIGN_OR_RETURN(fs::UniqueFd ns_fd, check_grant_namespace_dir(ns_path));
  auto canonical_ns = canonical_path(ns_path);
  if (!canonical_ns.ok()) return media_error("MEDIA_GRANT_NAMESPACE");

  VX_ASSIGN_OR_RETURN(fs::UniqueFd lock_fd, open_in_namespace(ns_fd.get(), *canonical_ns, kLockName, GrantFileMode::Lock));
  // An open-file-description lock belongs to the open file and not to the process, so a second
  // load in the same process is also refused while the first store lives. F_OFD_SETLK does not
  // wait; load_media_grant_store retries on MEDIA_GRANT_BUSY. The zeroed fields cover the whole
  // file and leave l_pid 0, as this kind of lock requires. The lock must be held before the
  // pending file is examined, or another holder's save in progress could be deleted.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(lock_fd.get(), F_OFD_SETLK, &lock) != 0) return media_error("MEDIA_GRANT_BUSY");

  VX_ASSIGN_OR_RETURN(bool pending, exists_in_namespace(ns_fd.get(), kPendingName));
  if (pending) {
    // A save ends with an atomic rename of the pending file, so a pending
    // file left behind never became the data file: the data file holds the
    // last committed grants and the leftover can go.
    if (::unlinkat(ns_fd.get(), kPendingName, 0) != 0) return media_error("MEDIA_GRANT_UNKNOWN_WRITE");
    (void)::fsync(ns_fd.get());
    std::fprintf(stderr, "vexlo media: removed %s left by an unfinished save in %s\n", kPendingName,
                 canonical_ns->c_str());
  }

  // Without a data file this default record is what the store starts with.
  MediaGrantRecord record;
  VX_ASSIGN_OR_RETURN(bool data, exists_in_namespace(ns_fd.get(), kDataName));
  if (data) {
    VX_ASSIGN_OR_RETURN(std::string blob, read_media_grant_file(ns_fd.get(), *canonical_ns, kDataName));
    VX_ASSIGN_OR_RETURN(std::string plain, protect_media_grant_blob(blob, false));
    auto parsed = parse_media_grant_record(plain);
    // Wiped before the result is looked at, so this text is cleared on the failure path as well.
    platform::wipe_secret(plain);
    if (!parsed.ok()) return media_error("MEDIA_GRANT_CORRUPT");
    record = std::move(*parsed);
    // read_grants accepts any number of grants, so the map limits and the schema number are
    // applied here.
    if (record.schema != 1 || record.projects.size() > kGrantMapLimit || record.grants.size() > kGrantMapLimit ||
        record.presentation.size() > kGrantMapLimit || record.saved_presentation.size() > kGrantMapLimit)
      return media_error("MEDIA_GRANT_CORRUPT");
  }
  fill(store, std::move(*canonical_ns), std::move(parent_fd), std::move(ns_fd), std::move(lock_fd), std::move(record));
  return store;
}

std::mutex& load_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Result<MediaGrantStore> resolve_local_media_grants_dir() {
  auto roaming = roaming_app_data_dir();
  if (!roaming.ok()) return media_error("MEDIA_GRANT_NAMESPACE");
  return load_media_grant_store((*roaming / std::string(kGrantNamespaceName)).string(), kGrantLoadTimeout);
}

Result<MediaGrantStore> load_media_grant_store(std::string_view folder, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto backoff = std::chrono::milliseconds(1);
  auto fill = [](MediaGrantStore& s, std::string path, fs::UniqueFd parent, fs::UniqueFd ns, fs::UniqueFd lock,
                 MediaGrantRecord record) {
    s.folder_ = std::move(path);
    s.parent_fd_ = std::move(parent);
    s.folder_fd_ = std::move(ns);
    s.lock_fd_ = std::move(lock);
    s.record_ = std::move(record);
  };
  for (;;) {
    // The mutex covers one attempt and is released before the sleep, so threads waiting for a busy
    // lock do not block one another.
    Result<MediaGrantStore> attempt = [&] {
      std::lock_guard lock(load_mutex());
      return load_once(folder, MediaGrantStore(), fill);
    }();
    // Only a held lock is worth waiting for; other errors return at once. Even a zero timeout
    // allows one attempt.
    if (attempt.ok() || attempt.error().code != "MEDIA_GRANT_BUSY") return attempt;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return attempt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    std::this_thread::sleep_for(std::min(backoff, left));
    // Waits run 1, 2, 4, 8, 16 and then 25 ms, as 16 * 2 is capped at 25; the sleep above is cut
    // to the time left.
    backoff = std::min(backoff * 2, std::chrono::milliseconds(25));
  }
}

// The copied descriptors refer to the same open files, so the lock stays held until the last copy
// is closed, whichever store goes first.
Result<MediaGrantStore> share_media_grant_store(MediaGrantStore& store) {
  auto dup = [](const fs::UniqueFd& fd) -> Result<fs::UniqueFd> {
    const int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return media_error("MEDIA_GRANT_STORAGE");
    return fs::UniqueFd(copy);
  };
  MediaGrantStore other;
  VX_ASSIGN_OR_RETURN(other.parent_fd_, dup(store.parent_fd_));
  VX_ASSIGN_OR_RETURN(other.folder_fd_, dup(store.folder_fd_));
  VX_ASSIGN_OR_RETURN(other.lock_fd_, dup(store.lock_fd_));
  other.folder_ = store.folder_;
  other.record_ = store.record_;
  other.unknown_write_ = store.unknown_write_;
  // Set on both sides, and only once the copies exist. The two stores now have separate records
  // under one lock, so a save from either could overwrite the other's changes;
  // save_media_grant_store refuses both.
  other.shared_ = store.shared_ = true;
  return other;
}

Status save_media_grant_store(MediaGrantStore& store) {
  if (store.shared_) return media_error("MEDIA_GRANT_SHARED");
  if (store.unknown_write_) return media_error("MEDIA_GRANT_UNKNOWN_WRITE");
  std::string text = write_media_grant_record(store.record_);
  if (text.size() > kJsonLimit) {
    platform::wipe_secret(text);
    return media_error("MEDIA_GRANT_CAPACITY");
  }
  auto blob = protect_media_grant_blob(text, true);
  platform::wipe_secret(text);
  VX_TRY(blob);

  // From here each early return leaves the mark set, since the state on disk is no longer certain,
  // and later saves fail at the top. The size and protection errors above come before it and leave
  // the store usable.
  store.unknown_write_ = true;
  const int dir = store.folder_fd_.get();
  VX_ASSIGN_OR_RETURN(bool data, exists_in_namespace(dir, kDataName));
  // Opened for its checks alone: a data file that is not a regular file at the expected path stops
  // the save before anything is replaced.
  if (data) VX_TRY(open_in_namespace(dir, store.folder_, kDataName, GrantFileMode::Read));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd pending, open_in_namespace(dir, store.folder_, kPendingName, GrantFileMode::Create));
  VX_ASSIGN_OR_RETURN(std::string written_identity, media_file_identity(pending.get()));
  // The content must reach the disk before the rename, or a crash could leave the data name on an
  // incomplete file. The folder sync afterwards makes the rename itself durable.
  if (!fs::write_all(pending.get(), *blob).ok() || !fs::sync_fd(pending.get()).ok())
    return media_error("MEDIA_GRANT_UNKNOWN_WRITE");
  if (::renameat(dir, kPendingName, dir, kDataName) != 0 || ::fsync(dir) != 0)
    return media_error("MEDIA_GRANT_UNKNOWN_WRITE");
  // Reopens by name to confirm that the data file is the one just written: its identity, and that
  // of the still open pending descriptor, must equal the one noted before writing.
  VX_ASSIGN_OR_RETURN(fs::UniqueFd renamed, open_in_namespace(dir, store.folder_, kDataName, GrantFileMode::Read));
  VX_ASSIGN_OR_RETURN(std::string data_identity, media_file_identity(renamed.get()));
  VX_ASSIGN_OR_RETURN(std::string pending_identity, media_file_identity(pending.get()));
  if (data_identity != written_identity || pending_identity != written_identity)
    return media_error("MEDIA_GRANT_UNKNOWN_WRITE");
  store.unknown_write_ = false;
  return {};
}

// The parent is opened first and its path is then asked of the descriptor, so the folder checked
// and the folder searched are the same even if the path is renamed meanwhile.
Result<fs::UniqueFd> open_grant_namespace_file(std::string_view path, GrantFileMode mode) {
  std::string_view name = path_leaf(path);
  std::string_view parent = path_parent(path);
  if (parent.empty() || !fs::is_plain_name(name)) return media_error("MEDIA_GRANT_NAMESPACE");
  int raw = ::open(std::string(parent).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return media_error("MEDIA_GRANT_STORAGE");
  fs::UniqueFd dir(raw);
  auto canonical_parent = final_path_of_fd(dir.get());
  if (!canonical_parent.ok()) return media_error("MEDIA_GRANT_NAMESPACE");
  return open_in_namespace(dir.get(), *canonical_parent, name, mode);
}

Result<fs::UniqueFd> check_grant_namespace_dir(std::string_view path) { return open_checked_dir(path); }

Result<bool> media_grant_file_exists(std::string_view path) {
  struct stat st {};
  if (::lstat(std::string(path).c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return media_error("MEDIA_GRANT_STORAGE");
  }
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return media_error("MEDIA_GRANT_NAMESPACE");
  return true;
}

// A file passes if a row has both its role and its extension, so a jpg is accepted for image but
// not for editor-image. An unknown role or a missing extension gives the same error as a mismatch.
Status check_media_grant_role(std::string_view role, std::string_view path) {
  struct RoleRow {
    std::string_view role;
    // Six is the longest list; shorter rows are filled up with empty views, which the loop skips.
    std::array<std::string_view, 6> extensions;
  };
  static constexpr std::array<RoleRow, 9> kRoles{{
      {"font", {"ttf", "otf", "woff", "woff2"}},
      {"editor-font", {"ttf", "otf", "woff", "woff2"}},
      {"image", {"png", "jpg", "jpeg", "gif", "bmp", "webp"}},
      {"editor-image", {"png", "svg", "webp"}},
      {"audio", {"wav", "mp3", "m4a", "ogg", "aac", "flac"}},
      {"video", {"mp4", "mov", "mkv", "avi", "m4v", "webm"}},
      {"webcam", {"mp4", "mov", "mkv", "avi", "m4v", "webm"}},
      {"caption", {"vtt", "srt"}},
      {"generated-json", {"json"}},
  }};
  std::string extension = media_extension_lower(path);
  if (!extension.empty())
    for (const RoleRow& row : kRoles)
      if (row.role == role)
        for (std::string_view accepted : row.extensions)
          if (!accepted.empty() && accepted == extension) return {};
  return media_error("MEDIA_GRANT_ROLE");
}

// Resolving the path first gives different spellings of one path the same key. The suffix is
// tested on the resolved name, so a link counts by the file it leads to.
Result<std::string> presentation_grant_key(std::string_view path) {
  auto canonical = canonical_path(path);
  if (!canonical.ok()) return media_error("MEDIA_GRANT_PROJECT");
  std::string_view name = path_leaf(*canonical);
  constexpr std::string_view kSuffix = ".vexlo.json";
  if (name.size() < kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
    return media_error("MEDIA_GRANT_PROJECT");
  // Keys compare exactly: the file system tells letter cases apart.
  return path_text(*canonical);
}

Result<std::string> new_presentation_anchor_leaf() {
  // Byte 6 gets the version and byte 8 the variant: 0xAB becomes 0x4B and 0xFF becomes 0xBF.
  // Dashes go in before bytes 4, 6, 8 and 10.
  auto bytes = random_bytes(16);
  if (!bytes.ok()) return media_error("MEDIA_GRANT_STORAGE");
  // A random (version 4) GUID, 8-4-4-4-12 upper-case hex digits.
  (*bytes)[6] = static_cast<char>((static_cast<unsigned char>((*bytes)[6]) & 0x0f) | 0x40);
  (*bytes)[8] = static_cast<char>((static_cast<unsigned char>((*bytes)[8]) & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string guid;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) guid.push_back('-');
    auto b = static_cast<unsigned char>((*bytes)[i]);
    guid.push_back(kHex[b >> 4]);
    guid.push_back(kHex[b & 0x0f]);
  }
  return "presentation-" + guid + ".vexlo";
}

// An unreadable or unparsable file is an error, while valid JSON that is not an object or has no
// string id gives an empty optional.
Result<std::optional<std::string>> read_project_document_id(std::string_view path) {
  VX_ASSIGN_OR_RETURN(fs::UniqueFd fd, open_grant_namespace_file(path, GrantFileMode::Read));
  auto text = fs::read_fd_bounded(fd.get(), kGrantBindingLimit);
  if (!text.ok()) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  auto value = json::parse_value(*text);
  if (!value.ok()) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  if (value->is_object()) {
    auto it = value->find("id");
    if (it != value->end() && it->is_string()) return std::optional<std::string>(it->get<std::string>());
  }
  return std::optional<std::string>();
}

// Joins the file's identity to a SHA-256 of its content, as identity:hex, so the binding changes
// when the file is replaced by another or edited in place.
Result<std::string> file_binding(std::string_view path) {
  VX_ASSIGN_OR_RETURN(fs::UniqueFd fd, open_grant_namespace_file(path, GrantFileMode::Read));
  auto before = read_file_facts(fd.get());
  if (!before.ok() || before->size > kGrantBindingLimit) return media_error("MEDIA_GRANT_PROJECT");
  if (before->before_1970) return media_error("MEDIA_GRANT_SOURCE");
  std::string identity = fs::identity_text(before->identity);
  Hasher hasher(DigestKind::Sha256);
  std::string buffer(65536, '\0');
  for (off_t offset = 0;;) {
    ssize_t n = ::pread(fd.get(), buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return media_error("MEDIA_GRANT_PROJECT");
    if (n == 0) break;
    hasher.update(buffer.data(), static_cast<std::size_t>(n));
    offset += n;
    // The size was checked before reading, but a file being appended to could otherwise keep the
    // loop going.
    if (static_cast<std::uint64_t>(offset) > kGrantBindingLimit) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  }
  auto after = read_file_facts(fd.get());
  if (!after.ok()) return media_error("MEDIA_GRANT_PROJECT");
  if (after->before_1970) return media_error("MEDIA_GRANT_SOURCE");
  if (after->size != before->size || after->modified != before->modified)
    return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  return identity + ":" + hasher.finish_hex();
}

}  // namespace vexlo::media
