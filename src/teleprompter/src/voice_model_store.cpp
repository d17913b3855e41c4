// Opening the store, its lock, the status of a model, the listing and the
// repair of interrupted updates.
#include "vexlo/teleprompter/voice_model_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <map>
#include <system_error>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/json.h"
#include "vexlo/models/model_verify.h"
#include "voice_model_manifest.h"

namespace vexlo::teleprompter {
namespace fs = std::filesystem;

namespace {

std::string with_errno(std::string_view context, int err) {
  return std::string(context) + ": " + io::errno_text(err);
}

struct RootRegistry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<VoiceModelRootLock>> locks;
};
RootRegistry& registry() {
  static RootRegistry r;
  return r;
}

// The canonical form of the root, through its nearest existing ancestor when
// it does not exist yet.
Result<fs::path, std::string> resolve_root(const fs::path& root) {
  std::vector<fs::path> set_aside;
  fs::path current = root;
  for (;;) {
    std::error_code ec;
    fs::path canonical = fs::canonical(current, ec);
    if (!ec) {
      // The components set aside do not exist, so no link can hide among
      // them: their dots are resolved by the text alone.
      for (auto it = set_aside.rbegin(); it != set_aside.rend(); ++it) canonical /= *it;
      return canonical.lexically_normal();
    }
    if (ec != std::errc::no_such_file_or_directory)
      return "Resolve Voice model root: " + io::errno_text(ec.value());
    fs::path name = current.filename();
    fs::path parent = current.parent_path();
    if (name.empty() || parent == current) return std::string("Voice model root has no existing ancestor");
    set_aside.push_back(name);
    current = parent;
  }
}

const std::string kBusy = "Voice model root is busy; retry after the active operation";
const std::string kPoisoned = "Voice model cleanup is unknown after a native panic; restart before mutating models";

}  // namespace

VoiceModelRootGuard::VoiceModelRootGuard(std::shared_ptr<VoiceModelRootLock> lock)
    : lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()) {}
VoiceModelRootGuard::VoiceModelRootGuard(VoiceModelRootGuard&& other) noexcept
    : lock_(std::move(other.lock_)), uncaught_(other.uncaught_) {}
VoiceModelRootGuard::~VoiceModelRootGuard() {
  if (!lock_) return;
  if (std::uncaught_exceptions() > uncaught_) lock_->poisoned = true;
  lock_->mutex.unlock();
}

Result<VoiceModelStore, std::string> open_voice_model_store(const fs::path& root) {
  return open_voice_model_store(root, compiled_voice_model_catalog());
}

Result<VoiceModelStore, std::string> open_voice_model_store(const fs::path& root,
                                                           std::vector<VoiceModelCatalogEntry> catalog) {
  if (!root.is_absolute()) return std::string("Voice model root must be an absolute native path");
  auto resolved = resolve_root(root);
  if (!resolved) return resolved.error();
  // Paths on this system are case-sensitive: the key is the resolved text.
  std::shared_ptr<VoiceModelRootLock> lock;
  {
    std::lock_guard<std::mutex> guard(registry().mutex);
    auto& slot = registry().locks[resolved->string()];
    if (!slot) slot = std::make_shared<VoiceModelRootLock>();
    lock = slot;
  }
  return VoiceModelStore{*resolved, root, std::move(catalog), std::move(lock)};
}

StoreResult<VoiceModelRootGuard> try_lock_voice_model_root(const VoiceModelStore& store) {
  if (!store.lock->mutex.try_lock()) return VoiceModelStoreError{kBusy, false};
  if (store.lock->poisoned) {
    store.lock->mutex.unlock();
    return VoiceModelStoreError{kPoisoned, true};
  }
  return VoiceModelRootGuard(store.lock);
}

StoreResult<const VoiceModelCatalogEntry*> find_voice_model(const VoiceModelStore& store, std::string_view id) {
  for (const VoiceModelCatalogEntry& entry : store.catalog)
    if (entry.id == id) return &entry;
  return VoiceModelStoreError{"Unknown Teleprompter Voice model", false};
}

bool digest_matches(std::string_view digest, std::string_view expected) {
  return models::digest_matches(digest, expected);
}

bool voice_model_package_present(const fs::path& root, const VoiceModelCatalogEntry& entry) {
  const fs::path package = root / entry.id / kPackageFileName;
  struct stat followed {}, own {};
  if (::stat(package.c_str(), &followed) != 0) return false;
  if (::lstat(package.c_str(), &own) != 0 || S_ISLNK(own.st_mode)) return false;
  if (S_ISDIR(followed.st_mode)) return false;
  return static_cast<std::uint64_t>(followed.st_size) == entry.byteLength;
}

TeleprompterVoiceModelStatus voice_model_status(const fs::path& root, const VoiceModelCatalogEntry& entry) {
  TeleprompterVoiceModelStatus s;
  s.id = entry.id;
  s.name = entry.name;
  s.version = entry.version;
  s.languages = entry.languages;
  s.byteLength = entry.byteLength;
  s.sha256 = entry.sha256;
  s.modelLicense = entry.modelLicense;
  s.modelLicenseUrl = entry.modelLicenseUrl;
  s.runtimeLicense = entry.runtimeLicense;
  s.runtimeLicenseUrl = entry.runtimeLicenseUrl;
  std::optional<InstalledPackageManifest> manifest = read_install_manifest(root / entry.id / kManifestFileName);
  const bool accepted = manifest && manifest_accepted(*manifest, entry);
  s.packageDownloaded = voice_model_package_present(root, entry);
  s.packageVerified = s.packageDownloaded && accepted;
  s.runtimeInstalled = accepted && manifest->runtimeInstalled;
  s.performanceVerified = accepted && manifest->performanceVerified;
  s.voiceFollowAvailable = s.packageVerified && s.runtimeInstalled && s.performanceVerified;
  return s;
}

StoreResult<TeleprompterVoiceModelCatalog> list_voice_models(const VoiceModelStore& store) {
  auto guard = try_lock_voice_model_root(store);
  if (!guard && guard.error().message != kBusy) return std::move(guard).error();
  // Busy: an operation runs; report the files as they are, without repair.
  if (guard) VX_TRY(restore_interrupted_model_updates(store));
  TeleprompterVoiceModelCatalog out;
  out.directory = store.given_root.string();
  for (const VoiceModelCatalogEntry& entry : store.catalog)
    out.models.push_back(voice_model_status(store.resolved_root, entry));
  return out;
}

Result<void, std::string> remove_stale_model_path(const fs::path& path) {
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) {
    if (errno == ENOENT) return {};
    return with_errno("Inspect stale model path before cleanup", errno);
  }
  if (!S_ISDIR(own.st_mode)) {
    // A link goes as one entry; its target stays.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return with_errno("Remove stale model file", errno);
    return {};
  }
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return "Remove stale model directory: " + io::errno_text(ec.value());
  return {};
}

StoreStatus restore_interrupted_model_updates(const VoiceModelStore& store) {
  const fs::path& root = store.resolved_root;
  auto fail = [](std::string text) { return VoiceModelStoreError{std::move(text), true}; };
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail("Create model directory: " + io::errno_text(ec.value()));
  DIR* dir = ::opendir(root.c_str());
  if (!dir) {
    if (errno == ENOENT) return {};
    return fail(with_errno("Read model directory", errno));
  }
  // Every name is read before any is acted on.
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return fail(with_errno("Read model directory entry", err));
      break;
    }
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  constexpr std::string_view kDeleting = ".deleting-";
  constexpr std::string_view kInstalling = ".installing-";
  for (const std::string& name : names) {
    if (!name.starts_with(kDeleting)) continue;
    const fs::path model = root / name.substr(kDeleting.size());
    const fs::path entry = root / name;
    struct stat st {};
    if (::stat(model.c_str(), &st) != 0) {
      if (::rename(entry.c_str(), model.c_str()) != 0) return fail(with_errno("Restore interrupted model update", errno));
      continue;
    }
    if (auto removed = remove_stale_model_path(entry); !removed) return fail(removed.error());
  }
  for (const std::string& name : names) {
    if (!name.starts_with(kInstalling)) continue;
    if (auto removed = remove_stale_model_path(root / name); !removed) return fail(removed.error());
  }
  int dfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<std::string> sha256_file_hex(int fd) {
  auto digest = digest_fd_hex(fd, FileDigestOptions{DigestKind::Sha256, 128 * 1024, 0});
  ::close(fd);
  if (!digest) return make_error(digest.error().code, "Read model package: " + digest.error().message);
  return std::move(digest).value();
}

Result<std::string> hash_model_package_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io::from_errno(errno, "Open model package");
  return sha256_file_hex(fd);
}

namespace {
void write_status(json::Writer& w, const TeleprompterVoiceModelStatus& s) {
  w.begin_object();
  w.member("id", s.id).member("name", s.name).member("version", s.version);
  w.key("languages").begin_array();
  for (const std::string& l : s.languages) w.string(l);
  w.end_array();
  w.member("byteLength", s.byteLength).member("sha256", s.sha256);
  w.member("modelLicense", s.modelLicense).member("modelLicenseUrl", s.modelLicenseUrl);
  w.member("runtimeLicense", s.runtimeLicense).member("runtimeLicenseUrl", s.runtimeLicenseUrl);
  w.member("packageDownloaded", s.packageDownloaded).member("packageVerified", s.packageVerified);
  w.member("runtimeInstalled", s.runtimeInstalled).member("performanceVerified", s.performanceVerified);
  w.member("voiceFollowAvailable", s.voiceFollowAvailable);
  w.end_object();
}
}  // namespace

std::string voice_model_status_to_json(const TeleprompterVoiceModelStatus& status) {
  json::Writer w(false);
  write_status(w, status);
  return w.take();
}

std::string voice_model_catalog_to_json(const TeleprompterVoiceModelCatalog& catalog) {
  json::Writer w(false);
  w.begin_object().member("directory", catalog.directory).key("models").begin_array();
  for (const auto& s : catalog.models) write_status(w, s);
  w.end_array().end_object();
  return w.take();
}

}  // namespace vexlo::teleprompter
