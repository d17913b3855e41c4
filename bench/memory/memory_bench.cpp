// How much memory the running program holds, as a user's desktop pays for
// it: proportional set size (PSS, from /proc/PID/smaps_rollup) of every
// process of the program's tree, after start-up, after one capture, after
// twenty captures and after five recognitions. PSS shares library pages
// among every process that maps them, so it falls when other WebKit
// programs run; the private column (pages only this process maps) does not.
// The "alone" column is PSS as if the program's processes were the only ones
// on the machine: each resident page is shared only among the processes of
// the tree that map it (from /proc/PID/pagemap, which needs root), so the
// figure does not depend on what else runs.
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
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <unordered_map>

namespace {

using namespace vexlo::test;

struct ProcessPss {
  pid_t pid;
  std::string name;
  std::uint64_t pss_kb;
  std::uint64_t private_kb;  // pages no other process maps (USS)
  double alone_kb;            // PSS among the tree's own processes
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

// The physical frames of a process's resident pages, each once. Empty when
// pagemap hides frame numbers (not root).
std::vector<std::uint64_t> resident_frames(pid_t pid) {
  std::vector<std::uint64_t> frames;
  const std::string base = "/proc/" + std::to_string(pid);
  const int fd = ::open((base + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return frames;
  const long page = ::sysconf(_SC_PAGESIZE);
  std::istringstream smaps(read_text(base + "/smaps"));
  unsigned long long from = 0, to = 0;
  std::vector<std::uint64_t> entries;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long a = 0, b = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2 && line.find(':') > line.find(' ')) {
      from = a;
      to = b;
      continue;
    }
    // Only ranges with resident pages are read: WebKit reserves many GB.
    if (line.rfind("Rss:", 0) != 0 || std::strtoull(line.c_str() + 4, nullptr, 10) == 0) continue;
    entries.resize((to - from) / page);
    const ssize_t got = ::pread(fd, entries.data(), entries.size() * 8, static_cast<off_t>(from / page * 8));
    for (ssize_t i = 0; i < got / 8; ++i) {
      const std::uint64_t e = entries[i];
      const std::uint64_t frame = e & ((1ULL << 55) - 1);
      if ((e >> 63) & 1 && frame) frames.push_back(frame);
    }
  }
  ::close(fd);
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

std::vector<ProcessPss> measure(pid_t root) {
  std::vector<ProcessPss> out;
  const auto tree = process_tree(root);
  std::vector<std::vector<std::uint64_t>> frames;
  std::unordered_map<std::uint64_t, int> mappers;
  for (pid_t pid : tree) {
    frames.push_back(resident_frames(pid));
    for (std::uint64_t f : frames.back()) ++mappers[f];
  }
  const double page_kb = ::sysconf(_SC_PAGESIZE) / 1024.0;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const pid_t pid = tree[i];
    const std::string base = "/proc/" + std::to_string(pid);
    std::string name = read_text(base + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    std::istringstream rollup(read_text(base + "/smaps_rollup"));
    std::uint64_t pss = 0, own = 0;
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Pss:", 0) == 0) pss = std::strtoull(line.c_str() + 4, nullptr, 10);
      if (line.rfind("Private_", 0) == 0) own += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    double alone = 0;
    for (std::uint64_t f : frames[i]) alone += page_kb / mappers[f];
    out.push_back({pid, name, pss, own, alone});
  }
  return out;
}

// What each mapping of a process holds, summed over the ranges of one file
// (or one kind of anonymous memory: [heap], [anon], [stack]), largest first:
// which library or heap a figure above comes from.
struct MappingShare {
  std::string name;
  std::uint64_t rss_kb = 0;
  std::uint64_t pss_kb = 0;
};

std::vector<MappingShare> mappings_of(pid_t pid) {
  std::map<std::string, MappingShare> by_name;
  std::istringstream smaps(read_text("/proc/" + std::to_string(pid) + "/smaps"));
  MappingShare* current = nullptr;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long a = 0, b = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2 && line.find(':') > line.find(' ')) {
      // The sixth field is the path or the kind; a range without one is anonymous.
      std::istringstream fields(line);
      std::string field, name;
      for (int i = 0; i < 6 && fields >> field; ++i)
        if (i == 5) name = field;
      if (name.empty()) name = "[anon]";
      if (name.front() == '/') name = name.substr(name.rfind('/') + 1);
      current = &by_name[name];
      current->name = name;
      continue;
    }
    if (!current) continue;
    if (line.rfind("Rss:", 0) == 0) current->rss_kb += std::strtoull(line.c_str() + 4, nullptr, 10);
    if (line.rfind("Pss:", 0) == 0) current->pss_kb += std::strtoull(line.c_str() + 4, nullptr, 10);
  }
  std::vector<MappingShare> out;
  for (auto& [name, share] : by_name) out.push_back(std::move(share));
  std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.rss_kb > y.rss_kb; });
  return out;
}

// VEXLO_MEMORY_BENCH_MAPPINGS=N lists each process's N largest mappings under
// its row (8 by default, 0 for none).
void print_mappings(pid_t pid) {
  const char* env = std::getenv("VEXLO_MEMORY_BENCH_MAPPINGS");
  const int count = env ? std::atoi(env) : 8;
  const auto shares = mappings_of(pid);
  for (int i = 0; i < count && i < static_cast<int>(shares.size()); ++i)
    std::printf("           %-31s rss %7.1f  pss %7.1f\n", shares[i].name.c_str(), shares[i].rss_kb / 1024.0,
                shares[i].pss_kb / 1024.0);
}

struct Totals {
  std::uint64_t pss_kb = 0;
  double alone_kb = 0;
};

Totals print_stage(const char* stage, pid_t root) {
  const auto rows = measure(root);
  Totals t;
  std::uint64_t own = 0;
  std::printf("\n%s\n  %-8s %-22s %10s %12s %10s\n", stage, "pid", "process", "PSS MB", "private MB", "alone MB");
  for (const auto& r : rows) {
    std::printf("  %-8d %-22s %10.1f %12.1f %10.1f\n", r.pid, r.name.c_str(), r.pss_kb / 1024.0,
                r.private_kb / 1024.0, r.alone_kb / 1024.0);
    print_mappings(r.pid);
    t.pss_kb += r.pss_kb;
    t.alone_kb += r.alone_kb;
    own += r.private_kb;
  }
  std::printf("  %-31s %10.1f %12.1f %10.1f\n", "total", t.pss_kb / 1024.0, own / 1024.0, t.alone_kb / 1024.0);
  std::fflush(stdout);
  return t;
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
    const Totals start = print_stage("after start-up", pid);
    if (!capture_cycle(d)) return 1;
    std::this_thread::sleep_for(settle);
    const Totals one = print_stage("after 1 capture (open, Escape)", pid);
    for (int i = 2; i <= 20; ++i)
      if (!capture_cycle(d)) return 1;
    std::this_thread::sleep_for(settle);
    const Totals twenty = print_stage("after 20 captures", pid);
    for (int i = 0; i < 5; ++i)
      if (!recognition(d)) {
        std::fprintf(stderr, "recognition %d did not finish; log: %s\n", i + 1, log.c_str());
        return 1;
      }
    const Totals ocr = print_stage("after 5 recognitions", pid);
    for (const auto& [label, pick] : {std::pair<const char*, double (*)(const Totals&)>{
                                          "PSS", [](const Totals& t) { return t.pss_kb / 1024.0; }},
                                      {"PSS alone", [](const Totals& t) { return t.alone_kb / 1024.0; }}}) {
      const double a = pick(start), b = pick(one), c = pick(twenty), e = pick(ocr);
      std::printf("\nsummary (MB %s): start %.1f | 1 capture %.1f (target <= 250) | 20 captures %.1f "
                  "(growth %+.1f %%, target <= 5 %%) | 5 recognitions %.1f\n",
                  label, a, b, c, b > 0 ? (c - b) * 100.0 / b : 0.0, e);
    }
  }
  XCloseDisplay(d);
  return 0;
}
