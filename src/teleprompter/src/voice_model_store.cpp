// Opening the store, its lock, the status of a model, the listing and the
// repair of interrupted updates.
#include "vexlo/teleprompter/voice_model_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vexlo/core/digest.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/json.h"
#include "vexlo/models/model_verify.h"
#include "voice_model_manifest.h"

namespace vexlo::teleprompter {
namespace fs = std::filesystem;

namespace {

const models::PackageRootTexts& root_texts() { return voice_model_package_family().root; }

}  // namespace

Result<VoiceModelStore> open_voice_model_store(const fs::path& root) {
  return open_voice_model_store(root, compiled_voice_model_catalog());
}

// Both paths are kept because they serve different ends: file work uses the resolved root, while
// the listing reports the root as the caller gave it.
Result<VoiceModelStore> open_voice_model_store(const fs::path& root, std::vector<VoiceModelCatalogEntry> catalog) {
  VX_ASSIGN_OR_RETURN(models::PackageRoot opened, models::open_package_root(root, root_texts()));
  return VoiceModelStore{std::move(opened.resolved), root, std::move(catalog), std::move(opened.lock)};
}

// When another operation holds the lock, the error carries root_texts().busy, which
// list_voice_models compares against to tell busy from real failures.
Result<VoiceModelRootGuard> try_lock_voice_model_root(const VoiceModelStore& store) {
  return models::try_lock_package_root(store.lock, root_texts());
}

// The pointer refers into store.catalog, so it is valid only while the store lives and its
// catalogue is unchanged. With duplicate ids the first entry wins.
Result<const VoiceModelCatalogEntry*> find_voice_model(const VoiceModelStore& store, std::string_view id) {
  for (const VoiceModelCatalogEntry& entry : store.catalog)
    if (entry.id == id) return &entry;
  return models::package_refused("Unknown Teleprompter Voice model");
}

bool digest_matches(std::string_view digest, std::string_view expected) {
  return models::digest_matches(digest, expected);
}

// A cheap test that reads no content: a package of the right size with damaged bytes still counts
// as present. Any stat failure counts as absent.
bool voice_model_package_present(const fs::path& root, const VoiceModelCatalogEntry& entry) {
  const fs::path package = root / entry.id / kPackageFileName;
  struct stat followed {}, own {};
  if (::stat(package.c_str(), &followed) != 0) return false;
  // stat followed the link, so lstat is needed to see the name itself; a symbolic link is refused
  // even when its target has the right size.
  if (::lstat(package.c_str(), &own) != 0 || S_ISLNK(own.st_mode)) return false;
  if (S_ISDIR(followed.st_mode)) return false;
  // With a byteLength of 1000, a partial file of 999 bytes is reported as not present.
  return static_cast<std::uint64_t>(followed.st_size) == entry.byteLength;
}

// Takes no lock and hashes nothing, so it is quick enough for a listing but describes only the
// moment it ran.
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
  // A missing, unreadable or foreign manifest all end as not accepted, which also keeps the
  // dereferences below from touching an empty optional.
  const bool accepted = manifest && manifest_accepted(*manifest, entry);
  s.packageDownloaded = voice_model_package_present(root, entry);
  // Verified here means the right size plus a matching manifest; the bytes are re-read only by
  // verify_voice_model_package.
  s.packageVerified = s.packageDownloaded && accepted;
  // Both flags depend on the manifest alone, so they can be true while the package file is gone.
  // voiceFollowAvailable is then still false, since it also needs packageVerified.
  s.runtimeInstalled = accepted && manifest->runtimeInstalled;
  s.performanceVerified = accepted && manifest->performanceVerified;
  s.voiceFollowAvailable = s.packageVerified && s.runtimeInstalled && s.performanceVerified;
  return s;
}

Result<TeleprompterVoiceModelCatalog> list_voice_models(const VoiceModelStore& store) {
  auto guard = try_lock_voice_model_root(store);
  // Only the busy refusal is tolerated; any other lock error ends the listing.
  if (!guard && guard.error().message != root_texts().busy) return std::move(guard).error();
  // Busy: an operation runs; report the files as they are, without repair.
  if (guard) VX_TRY(restore_interrupted_model_updates(store));
  TeleprompterVoiceModelCatalog out;
  out.directory = store.given_root.string();
  for (const VoiceModelCatalogEntry& entry : store.catalog)
    out.models.push_back(voice_model_status(store.resolved_root, entry));
  return out;
}

// Takes no lock itself. list_voice_models calls it only while holding the root guard, so that a
// running operation's files are not mistaken for an interrupted one's.
Status restore_interrupted_model_updates(const VoiceModelStore& store) {
  return models::restore_interrupted_packages(store.resolved_root, voice_model_package_family());
}

// Takes ownership of fd and closes it whether or not hashing succeeds, so the caller must neither
// close nor reuse it.
Result<std::string> sha256_file_hex(int fd) {
  auto digest = digest_fd_hex(fd, FileDigestOptions{DigestKind::Sha256, 128 * 1024, 0});
  ::close(fd);
  if (!digest) return make_error(digest.error().code, "Read model package: " + digest.error().message);
  return std::move(digest).value();
}

// A successful open hands the descriptor to sha256_file_hex, which closes it. O_CLOEXEC keeps it
// from leaking into a program started meanwhile.
Result<std::string> hash_model_package_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io::from_errno(errno, "Open model package");
  return sha256_file_hex(fd);
}

namespace {
// Shared by the single-status and catalogue writers, so a model has the same JSON shape in both.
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
