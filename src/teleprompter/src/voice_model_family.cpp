// The voice models as a package family of the model store: their folder
// names and their texts.
#include "vexlo/teleprompter/voice_model_store.h"

namespace vexlo::teleprompter {

// Returns a reference to one function-local static, built on the first call and valid for the rest
// of the program. C++ makes that first construction thread-safe, which matters because the
// voice-model commands run off the main thread.
const models::ModelPackageFamily& voice_model_package_family() {
  // Designated initialisers must keep the order of the struct's members. The folder prefixes and
  // file names fix the layout on disk, so changing one stops the store from recognising folders
  // left by earlier installs.
  static const models::ModelPackageFamily family{
      .staging_prefix = ".installing-",
      .previous_prefix = ".deleting-",
      .package_file = kPackageFileName,
      .manifest_file = kManifestFileName,
      .root = {.not_absolute = "Voice model root must be an absolute native path",
               .resolve_prefix = "Resolve Voice model root: ",
               .no_ancestor = "Voice model root has no existing ancestor",
               .busy = "Voice model root is busy; retry after the active operation",
               .poisoned = "Voice model cleanup is unknown after a native panic; restart before mutating models"},
      .user_agent = "Vexlo-Teleprompter-Voice/1",
      .fetch_texts = {"Create Voice model downloader: the HTTP client could not start", "Download Voice model: ",
                      "Read model download: "},
      .no_body = "Download Voice model: the reply had no body",
      .server_size_mismatch_prefix = "Voice model server size mismatch: ",
      .exceeded_prefix = "Teleprompter Voice package exceeded expected size: ",
      .size_mismatch_prefix = "Teleprompter Voice package size mismatch: ",
      .checksum_mismatch = "Teleprompter Voice package checksum mismatch",
  };
  return family;
}

}  // namespace vexlo::teleprompter
