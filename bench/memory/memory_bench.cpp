// How much memory the running program holds, as a user's desktop pays for
// it: proportional set size (PSS, from /proc/PID/smaps_rollup) of every
// process of the program's tree, after start-up, after one capture, after
// twenty captures and after five recognitions. PSS shares library pages
// among every process that maps them, so it falls when other WebKit
// programs run; the private column (pages only this process maps) does not.
//
// Run on a fresh profile with its own Xvfb:
//   tests/run_isolated.sh --xvfb build/memory_bench
// (VEXLO_BUILD_DIR names the build folder holding `vexlo`; by default the
// folder of this program.)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "x11_fixture.h"
#include "program_fixture.h"
#include "overlay_probe.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace vexlo::test;

struct ProcessPss {
  pid_t pid;
  std::string name;
  std::uint64_t pss_kb;
  std::uint64_t private_kb;  // pages no other process maps (USS)
};

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every process whose parent chain reaches `root`, the root included.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* e = readdir(dir)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state;
      int ppid = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2) parent[pid] = ppid;
    }
    closedir(dir);
  }
  std::vector<pid_t> out;
  for (const auto& [pid, ppid] : parent) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0)
      if (p == root) {
        out.push_back(pid);
        break;
      }
  }
  return out;
}

std::vector<ProcessPss> measure(pid_t root) {
  std::vector<ProcessPss> out;
  for (pid_t pid : process_tree(root)) {
    const std::string base = "/proc/" + std::to_string(pid);
    std::string name = read_text(base + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    std::istringstream rollup(read_text(base + "/smaps_rollup"));
    std::uint64_t pss = 0, own = 0;
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Pss:", 0) == 0) pss = std::strtoull(line.c_str() + 4, nullptr, 10);
      if (line.rfind("Private_", 0) == 0) own += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    out.push_back({pid, name, pss, own});
  }
  return out;
}

std::uint64_t print_stage(const char* stage, pid_t root) {
  const auto rows = measure(root);
  std::uint64_t total = 0, own = 0;
  std::printf("\n%s\n  %-8s %-22s %10s %12s\n", stage, "pid", "process", "PSS MB", "private MB");
  for (const auto& r : rows) {
    std::printf("  %-8d %-22s %10.1f %12.1f\n", r.pid, r.name.c_str(), r.pss_kb / 1024.0, r.private_kb / 1024.0);
    total += r.pss_kb;
    own += r.private_kb;
  }
  std::printf("  %-31s %10.1f %12.1f\n", "total", total / 1024.0, own / 1024.0);
  std::fflush(stdout);
  return total;
}

// One capture opened and cancelled with Escape.
bool capture_cycle(Display* d) {
  tap(d, {XK_Control_L, XK_Print});
  if (!wait_for([&] { return overlay_viewable(d); }, 15s)) return false;
  std::this_thread::sleep_for(300ms);
  tap(d, {XK_Escape});
  return wait_for([&] { return !overlay_viewable(d); }, 10s);
}

// One recognition: the shortcut, a drag over the screen, and time to finish.
bool recognition(Display* d) {
  if (!press_until_shown(d, {XK_Control_L, XK_Shift_L, XK_x}, "overlay-0")) return false;
  // The page takes the drag only once it has drawn the frozen screen.
  std::this_thread::sleep_for(800ms);
  drag(d, 100, 100, 700, 400);
  const bool hidden = wait_for([&] { return !overlay_viewable(d); }, 90s);
  std::this_thread::sleep_for(2s);
  return hidden;
}

}  // namespace

int main() {
  if (!prepare_program_bench()) return 2;
  // The figures are of the program at rest: pages collect their garbage and
  // the heap is trimmed a moment after a capture ends, not at its last event.
  const char* settle_env = std::getenv("VEXLO_MEMORY_BENCH_SETTLE_S");
  const auto settle = std::chrono::seconds(settle_env ? std::atoi(settle_env) : 5);
  Display* d = XOpenDisplay(nullptr);
  X11Painter painter;
  if (!d || !painter.ok()) return 2;
  painter.paint_pattern();
  const fs::path log = fs::temp_directory_path() / ("vexlo-memory-bench-" + std::to_string(::getpid()) + ".log");
  pid_t pid = -1;
  {
    Program program(log);
    if (!program.ok() || !wait_for([&] { return find_window(d, DefaultRootWindow(d), "overlay-0").exists; }, 60s)) {
      std::fprintf(stderr, "the program did not start; log: %s\n", log.c_str());
      return 1;
    }
    // The pid of the program is the newest child of this process.
    for (pid_t p : process_tree(::getpid()))
      if (p != ::getpid() && read_text("/proc/" + std::to_string(p) + "/comm").rfind("vexlo", 0) == 0 &&
          (pid < 0 || p < pid))
        pid = p;
    std::this_thread::sleep_for(4s);
    const std::uint64_t start = print_stage("after start-up", pid);
    if (!capture_cycle(d)) return 1;
    std::this_thread::sleep_for(settle);
    const std::uint64_t one = print_stage("after 1 capture (open, Escape)", pid);
    for (int i = 2; i <= 20; ++i)
      if (!capture_cycle(d)) return 1;
    std::this_thread::sleep_for(settle);
    const std::uint64_t twenty = print_stage("after 20 captures", pid);
    for (int i = 0; i < 5; ++i)
      if (!recognition(d)) {
        std::fprintf(stderr, "recognition %d did not finish; log: %s\n", i + 1, log.c_str());
        return 1;
      }
    const std::uint64_t ocr = print_stage("after 5 recognitions", pid);
    std::printf("\nsummary (MB PSS): start %.1f | 1 capture %.1f (target <= 250) | 20 captures %.1f "
                "(growth %+.1f %%, target <= 5 %%) | 5 recognitions %.1f\n",
                start / 1024.0, one / 1024.0, twenty / 1024.0, one ? (double(twenty) - one) * 100.0 / one : 0.0,
                ocr / 1024.0);
  }
  XCloseDisplay(d);
  return 0;
}
