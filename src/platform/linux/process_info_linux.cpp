/*
 * Answers questions about the running process from inside it, mostly through /proc, and keeps
 * SIGPIPE blocked for the calling thread. The thread-name functions share one cached process name:
 * a thread whose name equals it counts as unnamed. Renaming therefore fills that cache first,
 * since renaming the main thread changes what /proc/self/comm returns. Lookups that fail give an
 * empty or false result, not an error.
 */
#include "vexlo/platform/process_info.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>

namespace vexlo::platform {
namespace {

// Name of the process (the main thread's, which new threads inherit); read
// once, 16 bytes at most by the kernel's rule.
const std::string& process_comm() {
  // Initialised once, even with threads racing here. A failed read is cached too, as an empty
  // string, and is not retried.
  static const std::string comm = [] {
    char buf[32] = {};
    int fd = ::open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return std::string();
    std::string s(buf, static_cast<size_t>(n));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }();
  return comm;
}

}  // namespace

std::uint32_t current_process_id() noexcept { return static_cast<std::uint32_t>(::getpid()); }

std::uint64_t current_os_thread_id() noexcept {
  return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

bool is_main_thread() noexcept {
  return current_os_thread_id() == static_cast<std::uint64_t>(::getpid());
}

std::optional<std::string> current_thread_name() {
  char buf[17] = {};
  if (::prctl(PR_GET_NAME, buf, 0, 0, 0) != 0) return std::nullopt;
  std::string name(buf);
  if (name.empty() || name == process_comm()) return std::nullopt;
  return name;
}

bool copy_current_thread_name(char (&out)[17]) noexcept {
  static_assert(sizeof out >= 17);
  // prctl writes at most 16 bytes, so the last one stays NUL. When the name equals the process's,
  // the result is false but the name remains in the buffer.
  for (char& c : out) c = '\0';
  if (::prctl(PR_GET_NAME, out, 0, 0, 0) != 0 || out[0] == '\0') return false;
  // Built by an earlier current_thread_name(); only read here.
  return process_comm().compare(out) != 0;
}

void set_current_thread_name(std::string_view name) {
  (void)process_comm();  // remember the program's own name before it changes
  // Linux rejects names over 15 bytes plus the NUL instead of shortening them.
  std::string cut(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

namespace {

sigset_t broken_pipe_set() {
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  return pipe_set;
}

}  // namespace

void block_broken_pipe_signal() {
  const sigset_t pipe_set = broken_pipe_set();
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
}

static_assert(sizeof(sigset_t) <= 128 && alignof(sigset_t) <= 8);

BrokenPipeSignalBlock::BrokenPipeSignalBlock() {
  const sigset_t pipe_set = broken_pipe_set();
  sigset_t* before = new (before_) sigset_t;
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, before);
  was_blocked_ = sigismember(before, SIGPIPE) == 1;
}

BrokenPipeSignalBlock::~BrokenPipeSignalBlock() {
  const sigset_t pipe_set = broken_pipe_set();
  // A SIGPIPE raised during the block would be delivered as soon as the old mask returns, so it is
  // consumed first, without waiting. If the signal was already blocked before, a pending one is
  // left for the outer block.
  if (!was_blocked_) {
    sigset_t waiting;
    if (::sigpending(&waiting) == 0 && sigismember(&waiting, SIGPIPE) == 1) {
      const timespec zero{0, 0};
      (void)::sigtimedwait(&pipe_set, nullptr, &zero);
    }
  }
  ::pthread_sigmask(SIG_SETMASK, std::launder(reinterpret_cast<const sigset_t*>(before_)), nullptr);
}

std::optional<std::string> executable_path() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  // readlink truncates silently, so a completely filled length may be a cut path and is refused.
  if (n <= 0 || n >= PATH_MAX) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

std::vector<std::string> command_line_arguments(std::size_t byte_limit) {
  std::vector<std::string> args;
  FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (f == nullptr) return args;
  std::string raw;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && raw.size() < byte_limit) raw.append(buf, n);
  std::fclose(f);
  std::size_t start = 0;
  // Only NUL-terminated pieces count: "a\0\0b\0" gives "a", "" and "b", while a tail cut off by
  // the limit is dropped.
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (raw[i] == '\0') {
      args.push_back(raw.substr(start, i - start));
      start = i + 1;
    }
  return args;
}

std::vector<std::string> mapped_file_paths() {
  std::vector<std::string> paths;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // Anonymous mappings have no slash and are skipped; a file mapped in several segments appears
    // once for each.
    const auto slash = line.find('/');
    if (slash != std::string::npos) paths.push_back(line.substr(slash));
  }
  return paths;
}

std::string temp_directory() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && tmp[0] == '/') return tmp;
  return "/tmp";
}

}  // namespace vexlo::platform
