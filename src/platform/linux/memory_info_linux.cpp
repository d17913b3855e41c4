#include "vexlo/platform/memory_info.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Everything here must stay usable from a fatal-signal handler: no heap, no
// locks, no locale-dependent parsing.
namespace vexlo::platform {
namespace {

// Reads a whole small /proc file into `buf`; returns the byte count or -1.
// The files read here are a few KiB; anything beyond the buffer is ignored.
long read_small_file(const char* path, char* buf, std::size_t cap) noexcept {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t used = 0;
  while (used + 1 < cap) {
    ssize_t n = ::read(fd, buf + used, cap - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf[used] = '\0';
  return static_cast<long>(used);
}

bool starts_with(const char* line, const char* key) noexcept {
  while (*key != '\0') {
    if (*line++ != *key++) return false;
  }
  return true;
}

// Value of the line "Key:   1234 kB" in bytes; false when the key is missing.
bool find_kib(const char* text, const char* key, std::uint64_t& out) noexcept {
  const char* line = text;
  while (*line != '\0') {
    if (starts_with(line, key)) {
      const char* p = line;
      while (*p != '\0' && *p != ':') ++p;
      if (*p != ':') return false;
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
      if (*p < '0' || *p > '9') return false;
      std::uint64_t v = 0;
      while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
      out = v * 1024;
      return true;
    }
    while (*line != '\0' && *line != '\n') ++line;
    if (*line == '\n') ++line;
  }
  return false;
}

}  // namespace

bool read_process_memory(ProcessMemory& out) noexcept {
  char buf[8192];
  if (read_small_file("/proc/self/status", buf, sizeof buf) <= 0) return false;
  std::uint64_t rss = 0, hwm = 0, anon = 0, swap = 0;
  if (!find_kib(buf, "VmRSS:", rss) || !find_kib(buf, "VmHWM:", hwm)) return false;
  if (!find_kib(buf, "RssAnon:", anon)) anon = rss;
  if (!find_kib(buf, "VmSwap:", swap)) swap = 0;
  out.working_set_bytes = rss;
  out.peak_working_set_bytes = hwm;
  out.private_bytes = anon + swap;
  return true;
}

bool read_system_memory(SystemMemory& out) noexcept {
  char buf[8192];
  if (read_small_file("/proc/meminfo", buf, sizeof buf) <= 0) return false;
  std::uint64_t total = 0, avail = 0, limit = 0, committed = 0;
  if (!find_kib(buf, "MemTotal:", total) || !find_kib(buf, "MemAvailable:", avail) ||
      !find_kib(buf, "CommitLimit:", limit) || !find_kib(buf, "Committed_AS:", committed))
    return false;
  out.total_physical_bytes = total;
  out.available_physical_bytes = avail;
  out.total_commit_bytes = limit;
  out.available_commit_bytes = committed < limit ? limit - committed : 0;
  return true;
}

void release_free_heap() noexcept { ::malloc_trim(0); }

}  // namespace vexlo::platform
