// Programs started apart from this one, for an installer and the update
// guardian that must outlive the program that started them.

#include "vexlo/platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "vexlo/core/unique_fd.h"

extern char** environ;

namespace vexlo::platform {
namespace {

// The inherited environment with each added entry in place of the variable
// of its name.
std::vector<std::string> session_environment(const std::vector<std::string>& added) {
  std::vector<std::string> out;
  // environ itself may be null, for instance after clearenv.
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The comparison includes the '=', so an added "PATH=/x" replaces "PATH=/bin" but leaves
    // "PATHEXT=1" alone.
    for (const std::string& extra : added)
      replaced = replaced || entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
    if (!replaced) out.push_back(entry);
  }
  for (const std::string& extra : added) out.push_back(extra);
  return out;
}

// The pointers borrow the strings' own buffers, so the texts must stay alive and unchanged until
// the spawn is done. The closing null is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;

  // The file actions run in the child in the order they are added: the pipe ends must be copied to
  // 0 and 1 before everything from 3 up is closed.
  SpawnSetup(const SessionChildOptions& options, const int in_pipe[2], const int out_pipe[2]) {
    posix_spawn_file_actions_init(&actions);
    if (options.pipes) {
      posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
      posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // No descriptor of the program but the three standard ones.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // This changes the child's folder only, and does so before the exec, so a relative program
    // path is looked up from the new folder.
    if (options.working_directory) posix_spawn_file_actions_addchdir_np(&actions, options.working_directory->c_str());
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals are inherited across exec. The child therefore starts with none
    // blocked and all at their default action, whatever this program has set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // The mask and defaults above take effect only through these flags. The new session has no
    // controlling terminal, so a Ctrl-C or hang-up there does not reach the child.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Result<SessionChild> spawn_in_own_session(const SessionChildOptions& options) {
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if (options.pipes) {
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return system_error(errno);
    // Close-on-exec keeps the pipe ends out of other programs started meanwhile; the copies made
    // by dup2 do not carry the flag.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
      const int e = errno;
      ::close(in_pipe[0]);
      ::close(in_pipe[1]);
      return system_error(e);
    }
  }
  std::vector<std::string> env_text = session_environment(options.added_environment);
  std::vector<char*> envp = pointers(env_text);
  std::vector<std::string> arg_text{options.program};
  arg_text.insert(arg_text.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv = pointers(arg_text);

  pid_t pid = -1;
  int rc = 0;
  {
    SpawnSetup setup(options, in_pipe, out_pipe);
    rc = ::posix_spawn(&pid, options.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  }
  // The child's ends must be closed here: while this process held the write end of the output
  // pipe, reading it would never reach end of file.
  if (options.pipes) {
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
  }
  // posix_spawn returns the error number itself and does not report through errno.
  if (rc != 0) {
    if (options.pipes) {
      ::close(in_pipe[1]);
      ::close(out_pipe[0]);
    }
    return system_error(rc);
  }
  SessionChild child;
  child.pid = pid;
  if (options.pipes) {
    child.input = fs::UniqueFd(in_pipe[1]);
    child.output = fs::UniqueFd(out_pipe[0]);
  }
  return child;
}

// Blocks until the child ends and reaps it, so it can succeed only once per child.
Result<ChildTermination> wait_for_session_child(int pid) {
  int status = 0;
  pid_t waited;
  do waited = ::waitpid(pid, &status, 0);
  while (waited < 0 && errno == EINTR);
  if (waited != pid) return system_error(errno ? errno : ECHILD);
  ChildTermination t;
  // Without WUNTRACED or WCONTINUED, waitpid reports only ended children, so one that did not exit
  // was killed by a signal: exit(3) gives exit_code 3, SIGKILL gives signal 9.
  if (WIFEXITED(status)) {
    t.exit_code = WEXITSTATUS(status);
  } else {
    t.by_signal = true;
    t.signal = WTERMSIG(status);
  }
  return t;
}

// A pidfd turns readable when the process ends but does not reap it, which lets one poll watch
// both the child and the stop descriptor.
Result<std::optional<ChildTermination>> wait_for_session_child_unless_stopped(int pid, int stop) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return system_error(errno);
  fs::UniqueFd ended(fd);
  pollfd waits[2] = {{ended.get(), POLLIN, 0}, {stop, POLLIN, 0}};
  int n;
  do n = ::poll(waits, 2, -1);
  while (n < 0 && errno == EINTR);
  if (n < 0) return system_error(errno);
  // Stop wins when both are ready. The empty result means the child has not been reaped and can
  // still be waited for.
  if (waits[1].revents != 0) return std::optional<ChildTermination>();
  VX_ASSIGN_OR_RETURN(auto reaped, wait_for_session_child(pid));
  return std::optional<ChildTermination>(reaped);
}

}  // namespace vexlo::platform
