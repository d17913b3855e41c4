// Verification (re-reads an installed package) and deletion of a model.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/io_error.h"
#include "vexlo/teleprompter/voice_model_store.h"

namespace vexlo::teleprompter {

StoreResult<bool> verify_voice_model_package(const VoiceModelStore& store, std::string_view id) {
  VX_ASSIGN_OR_RETURN(const VoiceModelCatalogEntry* entry, find_voice_model(store, id));
  VX_ASSIGN_OR_RETURN(VoiceModelRootGuard guard, try_lock_voice_model_root(store));
  if (!voice_model_package_present(store.resolved_root, *entry)) return false;
  auto digest = hash_model_package_file(store.resolved_root / entry->id / kPackageFileName);
  if (!digest) return VoiceModelStoreError{digest.error().message, false};
  return digest_matches(*digest, entry->sha256);
}

StoreStatus delete_voice_model(const VoiceModelStore& store, std::string_view id) {
  VX_ASSIGN_OR_RETURN(const VoiceModelCatalogEntry* entry, find_voice_model(store, id));
  VX_ASSIGN_OR_RETURN(VoiceModelRootGuard guard, try_lock_voice_model_root(store));
  struct stat st {};
  // No folder yet: nothing to delete, and nothing is created.
  if (::stat(store.resolved_root.c_str(), &st) != 0) return {};
  VX_TRY(restore_interrupted_model_updates(store));
  for (const std::string& name : {".installing-" + entry->id, entry->id}) {
    if (auto removed = remove_stale_model_path(store.resolved_root / name); !removed)
      return VoiceModelStoreError{removed.error(), true};
  }
  return {};
}

}  // namespace vexlo::teleprompter
