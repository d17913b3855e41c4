// Linked into every test program. A test that hangs is ended by CTest's
// timeout with nothing said of where it hung, and a hang seen once in twenty
// runs cannot be found again by running it. Shortly before that timeout
// (VEXLO_TEST_TIMEOUT, the seconds CTest gives the program) this prints
// where each of the program's threads is, as function, file and line.
//
// The alarm's handler is the last thing the program does before CTest kills
// it, so it may call what a handler should not (the symbol lookup): a thread
// stuck inside the allocator would only cost the report, never a test.
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <cxxabi.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

constexpr int kFrames = 40;
constexpr int kThreads = 96;
// Said before the timeout, so that the report is whole when CTest kills.
constexpr long kSecondsBeforeTimeout = 20;

struct Stack {
  std::atomic<long> tid{0};
  int depth = 0;
  void* frames[kFrames];
};

Stack g_stacks[kThreads];
std::atomic<int> g_taken{0};

int stack_signal() { return SIGRTMIN + 5; }

void take_stack(int) {
  const int slot = g_taken.fetch_add(1);
  if (slot >= kThreads) return;
  g_stacks[slot].depth = ::backtrace(g_stacks[slot].frames, kFrames);
  g_stacks[slot].tid.store(::syscall(SYS_gettid), std::memory_order_release);
}

std::string thread_name(long tid) {
  std::string name;
  if (FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/comm").c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, f)) name.assign(line, std::strcspn(line, "\n"));
    std::fclose(f);
  }
  return name;
}

std::string demangled(const char* symbol) {
  if (symbol == nullptr) return "?";
  int status = 0;
  char* plain = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  std::string name = status == 0 && plain ? plain : symbol;
  std::free(plain);
  return name;
}

std::string hex(std::uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(value));
  return text;
}

// The test program's own frames as function, file and line, by one call of
// addr2line for all of them (each call reads the program's debug sections).
std::map<std::uintptr_t, std::string> program_lines(const std::set<std::uintptr_t>& offsets) {
  std::map<std::uintptr_t, std::string> lines;
  if (offsets.empty()) return lines;
  std::string command = "addr2line -a -C -f -i -p -e /proc/" + std::to_string(::getpid()) + "/exe";
  for (std::uintptr_t offset : offsets) command += " " + hex(offset);
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return lines;
  char line[1024];
  std::uintptr_t at = 0;
  while (std::fgets(line, sizeof line, p)) {
    // Each address's answer starts "0x…: "; a frame inlined there follows
    // on lines of its own.
    char* rest = nullptr;
    const unsigned long address = std::strtoul(line, &rest, 16);
    if (line[0] == '0' && line[1] == 'x' && rest && rest[0] == ':') {
      at = address;
      lines[at] += std::string("    ") + (rest + 2);
    } else {
      lines[at] += std::string("    ") + line;
    }
  }
  ::pclose(p);
  return lines;
}

// A frame's offset in the test program, or 0 when it lies in a library.
std::uintptr_t program_offset(void* frame, const void* program_base, Dl_info& info) {
  if (::dladdr(frame, &info) == 0 || info.dli_fbase != program_base) return 0;
  return static_cast<std::uintptr_t>(static_cast<char*>(frame) - static_cast<char*>(info.dli_fbase) - 1);
}

void report(int) {
  std::fprintf(stderr, "\nThis test program is about to be ended for running past its time. Its threads:\n");
  ::signal(stack_signal(), take_stack);
  const long self = ::syscall(SYS_gettid);
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(tasks)) {
      const long tid = std::atol(e->d_name);
      if (tid > 0 && tid != self) ::syscall(SYS_tgkill, ::getpid(), tid, stack_signal());
    }
    ::closedir(tasks);
  }
  take_stack(0);
  ::usleep(500'000);
  const int taken = std::min(g_taken.load(), kThreads);
  Dl_info program{};
  (void)::dladdr(reinterpret_cast<void*>(&take_stack), &program);
  std::set<std::uintptr_t> offsets;
  for (int i = 0; i < taken; ++i)
    for (int f = 0; f < g_stacks[i].depth; ++f) {
      Dl_info info{};
      if (const std::uintptr_t offset = program_offset(g_stacks[i].frames[f], program.dli_fbase, info)) offsets.insert(offset);
    }
  const std::map<std::uintptr_t, std::string> lines = program_lines(offsets);
  for (int i = 0; i < taken; ++i) {
    const long tid = g_stacks[i].tid.load(std::memory_order_acquire);
    if (tid == 0) continue;
    std::fprintf(stderr, "  thread %ld (%s)%s:\n", tid, thread_name(tid).c_str(), tid == ::getpid() ? ", the main one" : "");
    for (int f = 0; f < g_stacks[i].depth; ++f) {
      Dl_info info{};
      const std::uintptr_t offset = program_offset(g_stacks[i].frames[f], program.dli_fbase, info);
      const auto found = lines.find(offset);
      if (offset != 0 && found != lines.end() && found->second.find("??") == std::string::npos)
        std::fputs(found->second.c_str(), stderr);
      else
        std::fprintf(stderr, "    %s (%s)\n", demangled(info.dli_sname).c_str(), info.dli_fname ? info.dli_fname : "?");
    }
  }
  std::fflush(stderr);
}

[[maybe_unused]] const bool kReportsAHang = [] {
  const char* timeout = std::getenv("VEXLO_TEST_TIMEOUT");
  const long seconds = timeout ? std::atol(timeout) : 0;
  if (seconds <= kSecondsBeforeTimeout) return false;
  // Loaded before the alarm, so that the handler's first backtrace does not
  // load the unwinder.
  void* warm[1];
  (void)::backtrace(warm, 1);
  ::signal(SIGALRM, report);
  // A fork's child starts with no alarm, so the programs a test starts are
  // never reported as this one.
  ::alarm(static_cast<unsigned>(seconds - kSecondsBeforeTimeout));
  return true;
}();

}  // namespace
