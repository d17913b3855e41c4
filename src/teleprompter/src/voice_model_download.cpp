// Download and installation of a voice model: a folder package of the model
// store, installed under the root lock once interrupted updates are repaired
// and unless a verified package is already in place.
#include "vexlo/teleprompter/voice_model_store.h"

namespace vexlo::teleprompter {
namespace fs = std::filesystem;

Result<TeleprompterVoiceModelStatus> download_voice_model_package(const VoiceModelStore& store,
                                                                  std::string_view id,
                                                                  const VoiceModelDownloadOptions& options) {
  VX_ASSIGN_OR_RETURN(const VoiceModelCatalogEntry* entry, find_voice_model(store, id));
  VX_ASSIGN_OR_RETURN(VoiceModelRootGuard guard, try_lock_voice_model_root(store));
  VX_TRY(restore_interrupted_model_updates(store));
  const fs::path& root = store.resolved_root;

  TeleprompterVoiceModelStatus status = voice_model_status(root, *entry);
  if (status.packageVerified) {
    auto digest = hash_model_package_file(root / entry->id / kPackageFileName);
    if (!digest) return models::package_refused(digest.error().message);
    if (digest_matches(*digest, entry->sha256)) return status;
  }

  models::ModelSource source{entry->sourceUrl, std::nullopt, entry->byteLength, entry->sha256, DigestKind::Sha256};
  if (!options.ca_bundle.empty()) source.ca_bundle = options.ca_bundle;
  const models::PackageTransferLimits limits{options.connect_timeout_s, options.inactivity_timeout_s};
  VX_TRY(models::install_model_package(root, entry->id, source, install_manifest_json(*entry),
                                       voice_model_package_family(), limits));
  return voice_model_status(root, *entry);
}

}  // namespace vexlo::teleprompter
