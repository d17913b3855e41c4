#include "vexlo/speech_worker/runtime_directory.h"

#include <unistd.h>

#include <string>

#include "vexlo/speech_worker/worker_error.h"

namespace vexlo::speech_worker {

std::filesystem::path runtime_directory() {
  // /proc/self/exe names the executable itself, links resolved, so the
  // runtime files are found beside the real program and not beside a link
  // to it.
  std::string buffer(32768, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() - 1) {
    throw WorkerError("backend-failure", "Cannot resolve runtime directory", false);
  }
  buffer.resize(static_cast<std::size_t>(n));
  std::filesystem::path exe(buffer);
  if (!exe.is_absolute() || !exe.has_parent_path()) {
    throw WorkerError("backend-failure", "Cannot resolve runtime directory", false);
  }
  return exe.parent_path();
}

}  // namespace vexlo::speech_worker
