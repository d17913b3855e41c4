#include "vexlo/updater/guardian_pipe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/text.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/platform/stop_pipe.h"
#include "vexlo/updater/guardian_records.h"

namespace vexlo::updater {

LineResult GuardianLineReader::next(std::size_t limit) {
  std::string line;
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      if (end + 1 > limit) return code_only(kGuardianPipeLimit);
      line = pending_.substr(0, end + 1);
      pending_.erase(0, end + 1);
      break;
    }
    if (pending_.size() > limit) return code_only(kGuardianPipeLimit);
    char block[512];
    const std::size_t room = std::min(sizeof block, limit + 1 - pending_.size());
    if (stop_ >= 0 && !platform::wait_readable_unless_stopped(fd_, stop_)) return std::string(kGuardianPipeRead);
    const ssize_t n = ::read(fd_, block, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return code_only(kGuardianPipeRead);
    if (n == 0) return code_only(kGuardianPipeLimit);  // nothing, or the stream ended inside a line
    pending_.append(block, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(line)) return code_only(kGuardianPipeUtf8);
  return GuardianLine{std::move(line)};
}

bool write_guardian_line(int fd, std::string_view text) {
  // A reader that has gone must give an error here, not end the process.
  const platform::BrokenPipeSignalBlock blocked;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace vexlo::updater
