#include "vexlo/updater/guardian_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "vexlo/platform/web_processes.h"

extern char** environ;

namespace vexlo::updater {

std::optional<fs::UniqueFd> open_process_identity(const ProcessIdentity& identity) {
  if (identity.pid == 0 || identity.created == 0) return std::nullopt;
  fs::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(identity.pid), 0)));
  if (!pidfd.valid()) return std::nullopt;
  auto started = platform::process_start_ticks(static_cast<int>(identity.pid));
  if (!started.ok() || *started != identity.created) return std::nullopt;
  // Still running after the start time was read: the id was not reused in
  // between, so the pidfd and the start time name the same process.
  pollfd p{pidfd.get(), POLLIN, 0};
  if (::poll(&p, 1, 0) != 0) return std::nullopt;
  return pidfd;
}

std::optional<ProcessIdentity> capture_process_identity(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  auto started = platform::process_start_ticks(static_cast<int>(pid));
  if (!started.ok() || *started == 0) return std::nullopt;
  ProcessIdentity identity{pid, *started};
  if (!open_process_identity(identity)) return std::nullopt;
  return identity;
}

bool wait_pidfd_until(int pidfd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{pidfd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 60000))));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (n == 0 && left.count() <= 0) return false;
  }
}

Result<SpawnedProcess, int> spawn_in_own_session(const SpawnRequest& request) {
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if (request.pipes) {
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return errno;
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
      const int e = errno;
      ::close(in_pipe[0]);
      ::close(in_pipe[1]);
      return e;
    }
  }
  std::vector<std::string> env_text;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& extra : request.extra_env)
      replaced = replaced || entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
    if (!replaced) env_text.push_back(entry);
  }
  for (const std::string& extra : request.extra_env) env_text.push_back(extra);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text{request.program};
  arg_text.insert(arg_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (request.pipes) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // No descriptor of the program but the three standard ones.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (request.working_dir) posix_spawn_file_actions_addchdir_np(&actions, request.working_dir->c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, request.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (request.pipes) {
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
  }
  if (rc != 0) {
    if (request.pipes) {
      ::close(in_pipe[1]);
      ::close(out_pipe[0]);
    }
    return rc;
  }
  SpawnedProcess p;
  p.pid = pid;
  if (request.pipes) {
    p.input = fs::UniqueFd(in_pipe[1]);
    p.output = fs::UniqueFd(out_pipe[0]);
  }
  return p;
}

}  // namespace vexlo::updater
