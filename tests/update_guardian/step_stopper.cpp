// A preloaded library that numbers every call by which a process changes
// files (creating, writing, flushing, renaming, linking, removing) and ends
// the process with SIGKILL just before the call numbered
// VEXLO_TEST_STOP_AT performs it. With VEXLO_TEST_STOP_AT unset or 0
// nothing is stopped; each step is then appended to VEXLO_TEST_STEP_LOG as
// "<number> <call> <path>", so a test learns how many steps a run has and
// can stop a second run at each one in turn. With VEXLO_TEST_STOP_IMAGE
// only a process whose image has that file name is numbered (the guardian
// copy among the processes that inherit the variables). With
// VEXLO_TEST_STOP_UNDER (path beginnings separated by ':') only calls on
// paths that begin so are numbered: a program that also writes its settings, logs
// and web caches is then numbered on the update's own files alone, run
// after run alike.
//
// The real calls are reached through dlsym(RTLD_NEXT); the log itself is
// written with raw system calls so that it is never a step of its own.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<unsigned long> g_steps{0};
unsigned long g_stop_at = 0;
int g_log = -1;
bool g_off = false;
// The path beginnings of VEXLO_TEST_STOP_UNDER.
char g_under[8][512];
int g_under_count = 0;

__attribute__((constructor)) void start_numbering() {
  if (const char* image = getenv("VEXLO_TEST_STOP_IMAGE")) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
      g_off = true;
      return;
    }
    exe[n] = '\0';
    const char* base = strrchr(exe, '/');
    g_off = strcmp(base ? base + 1 : exe, image) != 0;
    if (g_off) return;
  }
  if (const char* under = getenv("VEXLO_TEST_STOP_UNDER")) {
    const char* at = under;
    while (*at && g_under_count < 8) {
      const char* end = strchr(at, ':');
      const size_t len = end ? static_cast<size_t>(end - at) : strlen(at);
      if (len > 0 && len + 2 < sizeof g_under[0]) {
        memcpy(g_under[g_under_count], at, len);
        g_under[g_under_count][len] = '\0';
        ++g_under_count;
      }
      if (!end) break;
      at = end + 1;
    }
  }
  if (const char* at = getenv("VEXLO_TEST_STOP_AT")) g_stop_at = strtoul(at, nullptr, 10);
  if (const char* log = getenv("VEXLO_TEST_STEP_LOG"))
    g_log = static_cast<int>(syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
}

bool under_filter(const char* path) {
  if (g_under_count == 0) return true;
  if (!path) return false;
  for (int i = 0; i < g_under_count; ++i)
    if (strncmp(path, g_under[i], strlen(g_under[i])) == 0) return true;
  return false;
}

// The file an open descriptor names, read with a raw call (never a step).
bool fd_path(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const long n = syscall(SYS_readlinkat, AT_FDCWD, link, out, size - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  return true;
}

// A relative path resolved against its folder descriptor (or the working
// folder), so the filter sees where the call lands.
const char* absolute(int dir, const char* path, char* out, size_t size) {
  if (!path || path[0] == '/' || g_under_count == 0) return path;
  char base[4096];
  if (dir == AT_FDCWD) {
    if (syscall(SYS_getcwd, base, sizeof base) <= 0) return path;
  } else if (!fd_path(dir, base, sizeof base)) {
    return path;
  }
  // A joined path past the buffer would be another path: keep the call's own.
  const int len = snprintf(out, size, "%s/%s", base, path);
  if (len < 0 || static_cast<size_t>(len) >= size) return path;
  return out;
}

void note(const char* call, const char* path) {
  if (g_off) return;
  if (!under_filter(path)) return;
  const unsigned long n = ++g_steps;
  if (g_log >= 0 && g_stop_at == 0) {
    char line[600];
    const int len = snprintf(line, sizeof line, "%lu %s %s\n", n, call, path ? path : "-");
    if (len > 0) syscall(SYS_write, g_log, line, static_cast<size_t>(len < 600 ? len : 599));
  }
  if (n == g_stop_at) syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
}

bool regular(int fd) {
  struct stat st;
  return fd != g_log && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void note_fd(const char* call, int fd) {
  if (g_off) return;
  if (g_under_count == 0) return note(call, nullptr);
  char path[4096];
  if (fd_path(fd, path, sizeof path)) note(call, path);
}

void note_at(const char* call, int dir, const char* path) {
  if (g_off) return;
  char full[4096];
  note(call, absolute(dir, path, full, sizeof full));
}

bool changes(int flags) { return (flags & (O_CREAT | O_TRUNC)) != 0 && (flags & O_ACCMODE) != O_RDONLY; }

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (changes(flags)) note_at("open", AT_FDCWD, path);
  return real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (changes(flags)) note_at("open", AT_FDCWD, path);
  return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (changes(flags)) note_at("openat", dir, path);
  return real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (changes(flags)) note_at("openat", dir, path);
  return real<int (*)(int, const char*, int, ...)>("openat64")(dir, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
  if (strpbrk(mode, "wa+")) note_at("fopen", AT_FDCWD, path);
  return real<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  if (strpbrk(mode, "wa+")) note_at("fopen", AT_FDCWD, path);
  return real<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  if (regular(fd)) note_fd("write", fd);
  return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  if (regular(fd)) note_fd("pwrite", fd);
  return real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, size, at);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t at) {
  if (regular(fd)) note_fd("pwrite", fd);
  return real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, data, size, at);
}

int ftruncate(int fd, off_t size) {
  note_fd("ftruncate", fd);
  return real<int (*)(int, off_t)>("ftruncate")(fd, size);
}

int fsync(int fd) {
  note_fd("fsync", fd);
  return real<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  note_fd("fdatasync", fd);
  return real<int (*)(int)>("fdatasync")(fd);
}

int rename(const char* from, const char* to) {
  note_at("rename", AT_FDCWD, to);
  return real<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  note_at("renameat", to_dir, to);
  return real<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  note_at("renameat2", to_dir, to);
  return real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(from_dir, from, to_dir, to,
                                                                                     flags);
}

int link(const char* from, const char* to) {
  note_at("link", AT_FDCWD, to);
  return real<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  note_at("linkat", to_dir, to);
  return real<int (*)(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) {
  note_at("unlink", AT_FDCWD, path);
  return real<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dir, const char* path, int flags) {
  note_at("unlinkat", dir, path);
  return real<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
}

int remove(const char* path) {
  note_at("remove", AT_FDCWD, path);
  return real<int (*)(const char*)>("remove")(path);
}

int mkdir(const char* path, mode_t mode) {
  note_at("mkdir", AT_FDCWD, path);
  return real<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode) {
  note_at("mkdirat", dir, path);
  return real<int (*)(int, const char*, mode_t)>("mkdirat")(dir, path, mode);
}

int rmdir(const char* path) {
  note_at("rmdir", AT_FDCWD, path);
  return real<int (*)(const char*)>("rmdir")(path);
}

}  // extern "C"
