// Questions about, and the end of, processes this program holds no handle on.

#include "vexlo/platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "vexlo/core/io_error.h"

namespace vexlo::platform {

bool process_exists(int pid) {
  if (pid <= 0) return false;
  // EPERM: it exists under another user; only ESRCH says it is gone.
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

Status kill_process_group(int pgid) {
  if (pgid <= 0) return make_error(kProcessInvalidInputCode, "No process group");
  if (::kill(-pgid, SIGKILL) != 0 && errno != ESRCH) return io::from_errno(errno);
  return ok_status();
}

Result<std::string, int> process_executable_path(int pid) {
  if (pid <= 0) return ESRCH;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n < 0) return errno;
  if (static_cast<std::size_t>(n) >= buffer.size()) return ENAMETOOLONG;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace vexlo::platform
