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
#include "proc_stat.h"

#include "vexlo/core/io_error.h"

namespace vexlo::platform {
namespace detail {
namespace {

// /proc/<pid>/stat is one line well under 1 KiB; the command name inside it
// is at most 16 bytes, so 4 KiB always holds the fields read here.
constexpr std::size_t kStatReadLimit = 4096;

}  // namespace

bool read_proc_stat(int pid, ProcStat& out) {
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
  char* open_paren = std::strchr(buf, '(');
  char* close_paren = std::strrchr(buf, ')');
  if (open_paren == nullptr || close_paren == nullptr || close_paren < open_paren) return false;
  char state = 0;
  int ppid = 0, pgrp = 0;
  unsigned long long start = 0;
  // Fields 3 to 5, then 17 skipped ones, then field 22 (starttime).
  if (std::sscanf(close_paren + 1, " %c %d %d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &state, &ppid, &pgrp, &start) != 4)
    return false;
  out.comm.assign(open_paren + 1, close_paren);
  out.state = state;
  out.ppid = ppid;
  out.pgrp = pgrp;
  out.start_ticks = start;
  return true;
}

Status for_each_proc_pid(const std::function<void(int pid)>& visit) {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return io::from_errno(errno);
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
    if (*end != '\0' || pid <= 0 || pid > 0x7fffffff) continue;
    visit(static_cast<int>(pid));
  }
  ::closedir(dir);
  if (err != 0) return io::from_errno(err);
  return {};
}

}  // namespace detail

Result<std::vector<int>> list_process_group(int pgid) {
  std::vector<int> members;
  VX_TRY(detail::for_each_proc_pid([&](int pid) {
    detail::ProcStat fields;
    if (!detail::read_proc_stat(pid, fields)) return;  // ended meanwhile
    if (fields.pgrp != pgid) return;
    // An ended process waiting to be reaped runs nothing any more.
    if (fields.state == 'Z' || fields.state == 'X' || fields.state == 'x') return;
    members.push_back(pid);
  }));
  std::sort(members.begin(), members.end());
  return members;
}

std::optional<int> process_group_of(int pid) {
  detail::ProcStat fields;
  if (!detail::read_proc_stat(pid, fields)) return std::nullopt;
  return fields.pgrp;
}


}  // namespace vexlo::platform
