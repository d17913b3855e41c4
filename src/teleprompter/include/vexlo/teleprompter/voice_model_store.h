#pragma once
// The teleprompter's voice-model store: the compiled-in catalogue, the status
// of each model and its operations. Its models are folder packages of the
// model store (see vexlo/models/model_package.h):
//   R/<id>/model-package.tar.bz2   the package exactly as downloaded
//   R/<id>/install-manifest.json   the install manifest
//   R/.installing-<id>             an install in progress (or interrupted)
//   R/.deleting-<id>               the previous model while a new one is published
//
// Every operation but opening and the listing takes the root lock with one
// attempt and never waits; a second operation on the same root fails at once
// with the busy text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/models/model_package.h"

namespace vexlo::teleprompter {

struct VoiceModelCatalogEntry {
  std::string id;
  std::string name;
  std::string version;
  std::vector<std::string> languages;
  std::string sha256;
  std::string sourceUrl;
  std::string modelLicense;
  std::string modelLicenseUrl;
  std::string runtimeLicense;
  std::string runtimeLicenseUrl;
  std::uint64_t byteLength = 0;
};

// The entries this build knows, from its build settings.
std::vector<VoiceModelCatalogEntry> compiled_voice_model_catalog();

// The store's refusals are the model packages' (models::package_refused):
// worded by their message, and models::needs_package_recovery when the files
// under the root may need repair (the command then leaves its update lease
// blocked).

struct TeleprompterVoiceModelStatus {
  std::string id, name, version;
  std::vector<std::string> languages;
  std::uint64_t byteLength = 0;
  std::string sha256, modelLicense, modelLicenseUrl, runtimeLicense, runtimeLicenseUrl;
  bool packageDownloaded = false;
  bool packageVerified = false;
  bool runtimeInstalled = false;
  bool performanceVerified = false;
  bool voiceFollowAvailable = false;
};

struct TeleprompterVoiceModelCatalog {
  std::string directory;
  std::vector<TeleprompterVoiceModelStatus> models;
};

using VoiceModelRootLock = models::PackageRootLock;
using VoiceModelRootGuard = models::PackageRootGuard;

struct VoiceModelStore {
  std::filesystem::path resolved_root;
  std::filesystem::path given_root;
  std::vector<VoiceModelCatalogEntry> catalog;
  std::shared_ptr<VoiceModelRootLock> lock;
};

inline constexpr const char* kPackageFileName = "model-package.tar.bz2";
inline constexpr const char* kManifestFileName = "install-manifest.json";

// The voice family's folder names and texts in the model store.
const models::ModelPackageFamily& voice_model_package_family();

// The root's refusals are the model store's (open_package_root).
Result<VoiceModelStore> open_voice_model_store(const std::filesystem::path& root);
// The same with another catalogue (builds that test against their own server).
Result<VoiceModelStore> open_voice_model_store(const std::filesystem::path& root,
                                              std::vector<VoiceModelCatalogEntry> catalog);

Result<VoiceModelRootGuard> try_lock_voice_model_root(const VoiceModelStore& store);
Result<const VoiceModelCatalogEntry*> find_voice_model(const VoiceModelStore& store, std::string_view id);

TeleprompterVoiceModelStatus voice_model_status(const std::filesystem::path& root, const VoiceModelCatalogEntry& entry);
bool voice_model_package_present(const std::filesystem::path& root, const VoiceModelCatalogEntry& entry);
Result<TeleprompterVoiceModelCatalog> list_voice_models(const VoiceModelStore& store);
// The caller holds the root lock.
Status restore_interrupted_model_updates(const VoiceModelStore& store);
// Digest of an open descriptor from its position to its end; closes it. The
// error's message is the text the operations report.
Result<std::string> sha256_file_hex(int fd);
Result<std::string> hash_model_package_file(const std::filesystem::path& path);
// ASCII case ignored, equal length required.
bool digest_matches(std::string_view digest, std::string_view expected);

std::string voice_model_status_to_json(const TeleprompterVoiceModelStatus& status);
std::string voice_model_catalog_to_json(const TeleprompterVoiceModelCatalog& catalog);

// Written form of the install manifest (two-space indent, no final newline).
std::string install_manifest_json(const VoiceModelCatalogEntry& entry);
Status write_install_manifest(const std::filesystem::path& dir, const VoiceModelCatalogEntry& entry);

// How the download reaches its server. Production uses the defaults; a test
// trusts its own certificate authority.
struct VoiceModelDownloadOptions {
  std::string ca_bundle;  // empty: the system's trust store
  long connect_timeout_s = 15;
  // The transfer fails when no byte arrives for this long (the whole download
  // may take as long as it needs).
  long inactivity_timeout_s = 3600;
};

Result<TeleprompterVoiceModelStatus> download_voice_model_package(
    const VoiceModelStore& store, std::string_view id, const VoiceModelDownloadOptions& options = {});
Result<bool> verify_voice_model_package(const VoiceModelStore& store, std::string_view id);
Status delete_voice_model(const VoiceModelStore& store, std::string_view id);

}  // namespace vexlo::teleprompter
