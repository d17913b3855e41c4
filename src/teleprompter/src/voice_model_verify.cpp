// Verification (re-reads an installed package) and deletion of a model.
#include "vexlo/teleprompter/voice_model_store.h"

namespace vexlo::teleprompter {

// False means the package is absent, has the wrong size or has a different digest; an unknown id,
// a refused lock or a failed read is an error instead.
Result<bool> verify_voice_model_package(const VoiceModelStore& store, std::string_view id) {
  VX_ASSIGN_OR_RETURN(const VoiceModelCatalogEntry* entry, find_voice_model(store, id));
  VX_ASSIGN_OR_RETURN(VoiceModelRootGuard guard, try_lock_voice_model_root(store));
  // The size test comes first, so a truncated package is answered without hashing it.
  if (!voice_model_package_present(store.resolved_root, *entry)) return false;
  auto digest = hash_model_package_file(store.resolved_root / entry->id / kPackageFileName);
  if (!digest) return models::package_refused(digest.error().message);
  return digest_matches(*digest, entry->sha256);
}

// The path is built from the catalogue's id, so an id outside the catalogue never reaches the
// deletion.
Status delete_voice_model(const VoiceModelStore& store, std::string_view id) {
  VX_ASSIGN_OR_RETURN(const VoiceModelCatalogEntry* entry, find_voice_model(store, id));
  VX_ASSIGN_OR_RETURN(VoiceModelRootGuard guard, try_lock_voice_model_root(store));
  return models::delete_model_package(store.resolved_root, entry->id, voice_model_package_family());
}

}  // namespace vexlo::teleprompter
