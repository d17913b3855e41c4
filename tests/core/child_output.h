#pragma once
// What a child process or a pipe printed, read to its end.

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace vexlo::testing {

// Standard output of a shell command line; empty when it cannot start.
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Everything left to read on a descriptor, until its end or an error.
inline std::string read_to_end(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace vexlo::testing
