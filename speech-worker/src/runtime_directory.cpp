#include "vexlo/speech_worker/runtime_directory.h"

#include "vexlo/platform/process_info.h"
#include "vexlo/speech_worker/worker_error.h"

namespace vexlo::speech_worker {

std::filesystem::path runtime_directory() {
  // The executable itself, links resolved, so the runtime files are found
  // beside the real program and not beside a link to it.
  const auto path = platform::executable_path();
  if (!path) throw WorkerError("backend-failure", "Cannot resolve runtime directory", false);
  std::filesystem::path exe(*path);
  if (!exe.is_absolute() || !exe.has_parent_path()) {
    throw WorkerError("backend-failure", "Cannot resolve runtime directory", false);
  }
  return exe.parent_path();
}

}  // namespace vexlo::speech_worker
