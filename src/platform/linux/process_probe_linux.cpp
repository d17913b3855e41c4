// Questions about, and the end of, processes this program holds no handle on.

#include "vexlo/platform/process.h"
#include "vexlo/platform/process_time.h"

#include <signal.h>
#include <time.h>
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

Result<std::string> process_executable_path(int pid) {
  if (pid <= 0) return system_error(ESRCH);
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n < 0) return system_error(errno);
  if (static_cast<std::size_t>(n) >= buffer.size()) return system_error(ENAMETOOLONG);
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::optional<std::chrono::nanoseconds> process_processor_time(int pid) {
  if (pid <= 0) return std::nullopt;
  // The process's own CPU clock counts every thread of it, to the
  // nanosecond, and any process may read another's.
  clockid_t clock{};
  if (::clock_getcpuclockid(pid, &clock) != 0) return std::nullopt;
  timespec now{};
  if (::clock_gettime(clock, &now) != 0) return std::nullopt;
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace vexlo::platform
