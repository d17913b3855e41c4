/*
 * Lets a blocking wait for input be ended from elsewhere, by polling a second descriptor beside
 * the one awaited.
 */
#include "vexlo/platform/stop_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/io_error.h"

namespace vexlo::platform {

Result<StopPipe> StopPipe::make() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return io::from_errno(errno);
  return StopPipe(fs::UniqueFd(fds[0]), fs::UniqueFd(fds[1]));
}

bool wait_readable_unless_stopped(int fd, int stop) {
  pollfd waits[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
  int n;
  do n = ::poll(waits, 2, -1);
  while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  // Stop wins over waiting input. A hang-up on fd also counts as ready, so the caller's read then
  // sees the end.
  return waits[1].revents == 0 && waits[0].revents != 0;
}

}  // namespace vexlo::platform
