#include "vexlo/runtime/stderr_line.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vexlo::runtime {

void write_stderr_line(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace vexlo::runtime
