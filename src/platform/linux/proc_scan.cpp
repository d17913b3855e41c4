// Listing the members of a process group by walking /proc.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vexlo/platform/process.h"

#include "vexlo/core/io_error.h"

namespace vexlo::platform {
namespace {

// /proc/<pid>/stat is one line well under 1 KiB; the command name inside it
// is at most 16 bytes, so 4 KiB always holds the fields read here.
constexpr std::size_t kStatReadLimit = 4096;

struct StatFields {
  char state = 0;
  int pgrp = 0;
};

// False when the process has gone (or its stat cannot be read).
bool read_stat(int pid, StatFields& out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[kStatReadLimit + 1];
  ssize_t n;
  do {
    n = ::read(fd, buf, kStatReadLimit);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // "pid (comm) S ppid pgrp ...": comm may hold spaces and parentheses, so
  // the fields start after the last ')'.
  char* close_paren = std::strrchr(buf, ')');
  if (close_paren == nullptr) return false;
  char state = 0;
  int ppid = 0, pgrp = 0;
  if (std::sscanf(close_paren + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) return false;
  out.state = state;
  out.pgrp = pgrp;
  return true;
}

}  // namespace

Result<std::vector<int>> list_process_group(int pgid) {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return io::from_errno(errno);
  std::vector<int> members;
  int err = 0;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] < '1' || name[0] > '9') continue;
    char* end = nullptr;
    long pid = std::strtol(name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    StatFields fields;
    if (!read_stat(static_cast<int>(pid), fields)) continue;  // ended meanwhile
    if (fields.pgrp != pgid) continue;
    // An ended process waiting to be reaped runs nothing any more.
    if (fields.state == 'Z' || fields.state == 'X' || fields.state == 'x') continue;
    members.push_back(static_cast<int>(pid));
  }
  ::closedir(dir);
  if (err != 0) return io::from_errno(err);
  std::sort(members.begin(), members.end());
  return members;
}

std::optional<int> process_group_of(int pid) {
  StatFields fields;
  if (!read_stat(pid, fields)) return std::nullopt;
  return fields.pgrp;
}


}  // namespace vexlo::platform
