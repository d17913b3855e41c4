#include "vexlo/core/unique_fd.h"

#include <unistd.h>

#include <cerrno>

#include "vexlo/core/io_error.h"

namespace vexlo::fs {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Status UniqueFd::close() {
  if (fd_ < 0) return ok_status();
  // On Linux the descriptor is released even when close fails (EINTR
  // included), so it is never retried.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return io::from_errno(errno);
  return ok_status();
}

}  // namespace vexlo::fs
