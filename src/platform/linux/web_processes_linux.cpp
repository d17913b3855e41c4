// WebKitGTK starts its network process and its web content processes as
// direct children of the program (no sandbox launcher in between), named
// after their executables; the kernel keeps 15 bytes of the name.
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "proc_stat.h"
#include "vexlo/platform/web_processes.h"

namespace vexlo::platform {
namespace {

constexpr std::string_view kNetworkProcess = "WebKitNetworkPr";  // WebKitNetworkProcess
constexpr std::string_view kWebProcess = "WebKitWebProces";      // WebKitWebProcess

}  // namespace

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
