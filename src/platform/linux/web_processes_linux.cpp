// WebKitGTK starts its network process and its web content processes as
// direct children of the program (no sandbox launcher in between), named
// after their executables; the kernel keeps 15 bytes of the name.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <thread>

#include "proc_stat.h"
#include "vexlo/platform/web_processes.h"

namespace vexlo::platform {
namespace {

constexpr std::string_view kNetworkProcess = "WebKitNetworkPr";  // WebKitNetworkProcess
constexpr std::string_view kWebProcess = "WebKitWebProces";      // WebKitWebProcess

bool is_engine(const detail::ProcStat& stat) { return stat.comm == kNetworkProcess || stat.comm == kWebProcess; }

// This process's engine children in any state, ended ones not yet waited
// for included.
std::vector<int> engine_children() {
  const int self = static_cast<int>(::getpid());
  std::vector<int> pids;
  (void)detail::for_each_proc_pid([&](int pid) {
    detail::ProcStat stat;
    if (detail::read_proc_stat(pid, stat) && stat.ppid == self && is_engine(stat)) pids.push_back(pid);
  });
  return pids;
}

// Waits for each ended child; true once none is left.
bool reap_ended(const std::vector<int>& pids) {
  bool all = true;
  for (int pid : pids) {
    const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    if (done == 0) all = false;
  }
  return all;
}

bool wait_all_ended(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::vector<int> pids = engine_children();
    if (pids.empty() || reap_ended(pids)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void signal_all(int signal) {
  for (int pid : engine_children()) (void)::kill(pid, signal);
}

}  // namespace

void end_web_engine_processes(std::chrono::milliseconds grace) {
  // The engine's helpers end once their connection to us closes, which for
  // the shared web context is only when we exit: they would outlive us and,
  // under an init that reaps nothing, stay behind as zombies. Asked to end
  // first, each is waited for; one that does not end in time is killed.
  if (wait_all_ended(std::chrono::milliseconds(300))) return;
  signal_all(SIGTERM);
  if (wait_all_ended(grace)) return;
  signal_all(SIGKILL);
  (void)wait_all_ended(grace);
}

bool web_content_processes_ended() {
  auto found = list_web_engine_processes();
  if (!found.ok()) return true;
  return found->pids.size() <= (found->network ? 1u : 0u);
}

Result<WebEngineProcesses> list_web_engine_processes() {
  const int self = static_cast<int>(::getpid());
  WebEngineProcesses found;
  VX_TRY(detail::for_each_proc_pid([&](int pid) {
    detail::ProcStat stat;
    if (!detail::read_proc_stat(pid, stat) || stat.ppid != self) return;
    if (stat.state == 'Z' || stat.state == 'X' || stat.state == 'x') return;
    const bool network = stat.comm == kNetworkProcess;
    if (!network && stat.comm != kWebProcess) return;
    found.pids.push_back(static_cast<std::uint32_t>(pid));
    if (network && !found.network) found.network = static_cast<std::uint32_t>(pid);
  }));
  std::sort(found.pids.begin(), found.pids.end());
  return found;
}

Result<std::uint64_t> process_start_ticks(int pid) {
  detail::ProcStat stat;
  if (pid <= 0 || !detail::read_proc_stat(pid, stat)) return make_error("PROCESS_GONE", "the process has ended");
  return stat.start_ticks;
}

}  // namespace vexlo::platform
