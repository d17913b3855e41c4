#include "vexlo/platform/process.h"

#include "vexlo/core/io_error.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace vexlo::platform {
namespace {

Result<fs::UniqueFd> open_null(int flags) {
  int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) return io::from_errno(errno);
  return fs::UniqueFd(fd);
}

// A read-only descriptor for the child's standard input. A descriptor opened
// for writing is reopened read-only through /proc, so the child can never
// write to what the caller handed over.
Result<fs::UniqueFd> read_only_copy(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return io::from_errno(errno);
  if ((flags & O_ACCMODE) == O_RDONLY) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return io::from_errno(errno);
    return fs::UniqueFd(copy);
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int copy = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (copy < 0) return io::from_errno(errno);
  return fs::UniqueFd(copy);
}

struct Pipe {
  fs::UniqueFd read;
  fs::UniqueFd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return io::from_errno(errno);
  return Pipe{fs::UniqueFd(fds[0]), fs::UniqueFd(fds[1])};
}

// Everything the child needs between its start and exec, prepared by the
// parent: the child shares the parent's memory until exec and may neither
// allocate nor take a lock (another thread of the parent may hold the
// allocator's).
struct ChildStart {
  int parent_pid = 0;
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* workdir = nullptr;
  int nice_increment = 0;
  bool limit_data = false;
  rlim_t data_bytes = 0;
  const int* extra = nullptr;
  int extra_count = 0;
  // Written by the child when a step before exec fails; the parent reads it
  // once the child has gone (the clone waits for exec or exit).
  int error = 0;
};

// The child's side. It runs on a stack of its own inside the parent's memory
// while the starting thread waits, so a program of any size starts without
// its page tables being copied (fork stalled a large parent for a fifth of a
// second). It returns instead of calling _exit: a function that never returns
// would make the address sanitizer check the stack it runs on, which is none
// of the threads it knows.
#define VX_CHILD_SIDE __attribute__((no_sanitize("address", "undefined")))

VX_CHILD_SIDE int child_failed(ChildStart& s, int err) {
  s.error = err != 0 ? err : EINVAL;
  return 127;
}

VX_CHILD_SIDE int child_main(void* arg) {
  ChildStart& s = *static_cast<ChildStart*>(arg);
  if (::setpgid(0, 0) != 0) return child_failed(s, errno);
  // The kernel kills the child when the thread that started it ends.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) return child_failed(s, errno);
  if (::getppid() != s.parent_pid) return 127;  // the parent is already gone
  // Dispositions are inherited: the parent's ignored signals are undone here,
  // and its handlers end at exec. Every signal is blocked until then (the
  // parent blocked them before the start), so no handler of the parent's
  // runs in the child.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    ::sigaction(sig, &default_action, nullptr);
  }
  if (::dup2(s.in_fd, STDIN_FILENO) < 0 || ::dup2(s.out_fd, STDOUT_FILENO) < 0 ||
      ::dup2(s.err_fd, STDERR_FILENO) < 0)
    return child_failed(s, errno);
  // The extra descriptors were copied above 2 + their count, so these moves
  // never overwrite one another.
  for (int i = 0; i < s.extra_count; ++i)
    if (::dup2(s.extra[i], STDERR_FILENO + 1 + i) < 0) return child_failed(s, errno);
  // Only the three standard streams and the extra descriptors reach the
  // child; every other descriptor stays with the program.
  ::close_range(static_cast<unsigned>(STDERR_FILENO + 1 + s.extra_count), ~0U, 0);
  if (s.workdir != nullptr && ::chdir(s.workdir) != 0) return child_failed(s, errno);
  if (s.nice_increment != 0) {
    errno = 0;
    ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + s.nice_increment);
  }
  if (s.limit_data) {
    const rlimit cap{s.data_bytes, s.data_bytes};
    if (::setrlimit(RLIMIT_DATA, &cap) != 0) return child_failed(s, errno);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(s.program, s.argv, s.envp);
  return child_failed(s, errno);
}

// The child's stack until exec: its own calls and the C library's beneath
// them, with room for a sanitizer's interceptors. Reserved, not touched.
constexpr size_t kChildStackBytes = 256 * 1024;

// Starts the child as vfork does (shared memory, the calling thread waiting
// until exec), with every signal blocked in this thread meanwhile. The
// process id, or the error of the step that failed.
Result<int> start_child(ChildStart& start) {
  void* stack = ::mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) return io::from_errno(errno);
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  // The stack grows down from its top.
  const int pid = ::clone(child_main, static_cast<char*>(stack) + kChildStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD,
                          &start);
  const int clone_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::munmap(stack, kChildStackBytes);
  if (pid < 0) return io::from_errno(clone_errno);
  if (start.error != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return io::from_errno(start.error);
  }
  return pid;
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// The program's environment without the named variables; empty when none is
// to be left out (the child then gets `environ` itself).
std::vector<std::string> reduced_environment(const std::vector<std::string>& unset) {
  std::vector<std::string> out;
  if (unset.empty()) return out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const auto& u : unset) dropped = dropped || name == u;
    if (!dropped) out.emplace_back(entry);
  }
  return out;
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const ChildOptions& options) {
  if (options.program.empty() || options.program[0] != '/')
    return make_error(kProcessInvalidInputCode, "Child program must be an absolute path");
  if (has_nul(options.program) || (options.working_directory && has_nul(*options.working_directory)))
    return make_error(kProcessInvalidInputCode, "NUL in child program or working directory");
  for (const auto& arg : options.arguments)
    if (has_nul(arg)) return make_error(kProcessInvalidInputCode, "NUL in child argument");

  // Everything the child needs is prepared here: it may not allocate.
  std::vector<char*> argv;
  argv.reserve(options.arguments.size() + 2);
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& arg : options.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> env_text = reduced_environment(options.unset_environment);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* const* child_env = options.unset_environment.empty() ? environ : envp.data();

  fs::UniqueFd in_fd;
  Pipe in_pipe;
  if (options.capture_stdin) {
    VX_ASSIGN_OR_RETURN(in_pipe, make_pipe());
    in_fd = std::move(in_pipe.read);
  } else if (options.stdin_fd >= 0) {
    VX_ASSIGN_OR_RETURN(in_fd, read_only_copy(options.stdin_fd));
  } else {
    VX_ASSIGN_OR_RETURN(in_fd, open_null(O_RDONLY));
  }
  VX_ASSIGN_OR_RETURN(fs::UniqueFd null_out, open_null(O_WRONLY));
  Pipe out_pipe, err_pipe;
  if (options.capture_stdout) {
    VX_ASSIGN_OR_RETURN(out_pipe, make_pipe());
  }
  if (options.capture_stderr) {
    VX_ASSIGN_OR_RETURN(err_pipe, make_pipe());
  }
  // Extra descriptors are copied above the slots they will take (see
  // child_main).
  std::vector<fs::UniqueFd> extra_copies;
  std::vector<int> extra;
  int lowest_free = STDERR_FILENO + 1 + static_cast<int>(options.extra_fds.size());
  for (int fd : options.extra_fds) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest_free);
    if (copy < 0) return io::from_errno(errno);
    extra_copies.emplace_back(copy);
    extra.push_back(copy);
    lowest_free = copy + 1;
  }

  ChildStart start;
  start.parent_pid = ::getpid();
  start.in_fd = in_fd.get();
  start.out_fd = options.capture_stdout ? out_pipe.write.get() : null_out.get();
  start.err_fd = options.capture_stderr ? err_pipe.write.get() : null_out.get();
  start.program = options.program.c_str();
  start.argv = argv.data();
  start.envp = child_env;
  start.workdir = options.working_directory ? options.working_directory->c_str() : nullptr;
  start.nice_increment = options.nice_increment;
  if (options.data_limit_bytes) {
    start.limit_data = true;
    start.data_bytes = static_cast<rlim_t>(*options.data_limit_bytes);
  }
  start.extra = extra.data();
  start.extra_count = static_cast<int>(extra.size());
  VX_ASSIGN_OR_RETURN(const int pid, start_child(start));

  ChildProcess child;
  child.pid_ = pid;
  child.stdin_ = std::move(in_pipe.write);
  child.stdout_ = std::move(out_pipe.read);
  child.stderr_ = std::move(err_pipe.read);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      termination_(other.termination_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    termination_ = other.termination_;
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  if (pid_ <= 0 || reaped_) return;
  // The main process is still unreaped here, so the group id is still ours.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

Result<std::optional<ChildTermination>> ChildProcess::main_exit() {
  if (pid_ <= 0) return make_error(kProcessInvalidInputCode, "No child process");
  if (termination_) return termination_;
  siginfo_t info{};
  // WNOWAIT: look without reaping, so the id stays reserved for the group.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return io::from_errno(errno);
  if (info.si_pid == 0) return std::optional<ChildTermination>();
  ChildTermination t;
  if (info.si_code == CLD_EXITED) {
    t.exit_code = info.si_status;
  } else {
    t.by_signal = true;
    t.signal = info.si_status;
  }
  termination_ = t;
  return termination_;
}

Status ChildProcess::kill_group() {
  // kill(-1) would reach every process the user owns.
  if (pid_ <= 0 || reaped_) return make_error(kProcessInvalidInputCode, "No child process");
  if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH) return io::from_errno(errno);
  return ok_status();
}

Result<std::vector<int>> ChildProcess::group_members() const {
  if (pid_ <= 0) return make_error(kProcessInvalidInputCode, "No child process");
  return list_process_group(pid_);
}

}  // namespace vexlo::platform

namespace vexlo::platform {

Result<std::optional<ProcessHandle>> ProcessHandle::open(int pid) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    if (errno == ESRCH) return std::optional<ProcessHandle>();
    return io::from_errno(errno);
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return std::optional<ProcessHandle>(ProcessHandle(pid, fs::UniqueFd(fd)));
}

Result<bool> ProcessHandle::has_exited() const {
  pollfd p{fd_.get(), POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return io::from_errno(errno);
  return n > 0;
}

bool ProcessHandle::wait_until(std::chrono::steady_clock::time_point deadline) const {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_.get(), POLLIN, 0};
    // At most a minute at a time, so a clock far ahead never overflows.
    const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 60000))));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (n == 0 && left.count() <= 0) return false;
  }
}

Status ProcessHandle::kill() const {
  if (::syscall(SYS_pidfd_send_signal, fd_.get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
    return io::from_errno(errno);
  return ok_status();
}

}  // namespace vexlo::platform
