#include "vexlo/platform/crash_signals.h"

#include "vexlo/core/io_error.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace vexlo::platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Room for the handler's own frames: the marker buffer, formatting and the
// unwinder that collects the backtrace.
constexpr std::size_t kAltStackBytes = 256 * 1024;

std::atomic<FatalSignalHandler> g_handler{nullptr};

Error errno_error(const char* what, int err) { return io::from_errno(err, what); }

// The calling thread's alternate stack; released when the thread ends.
struct ThreadAltStack {
  void* base = nullptr;
  std::size_t size = 0;
  ~ThreadAltStack() {
    if (base == nullptr) return;
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    ::sigaltstack(&disable, nullptr);
    ::munmap(base, size);
  }
};
thread_local ThreadAltStack t_alt_stack;

std::uintptr_t instruction_address_of(void* context) {
  if (context == nullptr) return 0;
  auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  FatalSignal fatal;
  fatal.signal = sig;
  fatal.code = info != nullptr ? info->si_code : 0;
  // si_addr means something only for a fault the kernel raised; for a signal
  // sent by a call (abort, kill) the same bytes hold the sender's id.
  const bool faulted = info != nullptr && info->si_code > 0 &&
                       (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP);
  fatal.fault_address = faulted ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
  fatal.has_fault_address = faulted;
  fatal.instruction_address = instruction_address_of(context);
  fatal.os_thread_id = static_cast<std::uint64_t>(::syscall(SYS_gettid));
  if (FatalSignalHandler handler = g_handler.load()) handler(fatal);
  // The handler gave the signal back: let its default action end the process.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

}  // namespace

Status ensure_thread_signal_stack() {
  if (t_alt_stack.base != nullptr) return ok_status();
  // One guard page below the stack turns an overflow of the handler itself
  // into a clean second fault instead of silent corruption.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t total = kAltStackBytes + page;
  void* mem = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mem == MAP_FAILED) return errno_error("alternate signal stack", errno);
  ::mprotect(mem, page, PROT_NONE);
  stack_t ss{};
  ss.ss_sp = static_cast<char*>(mem) + page;
  ss.ss_size = kAltStackBytes;
  if (::sigaltstack(&ss, nullptr) != 0) {
    int err = errno;
    ::munmap(mem, total);
    return errno_error("alternate signal stack", err);
  }
  t_alt_stack.base = mem;
  t_alt_stack.size = total;
  return ok_status();
}

Status install_fatal_signal_handler(FatalSignalHandler handler) {
  Status stack = ensure_thread_signal_stack();
  g_handler.store(handler);
  for (int sig : kFatalSignals) {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    // Keep the other fatal signals out while one is being reported.
    for (int other : kFatalSignals) ::sigaddset(&action.sa_mask, other);
    if (::sigaction(sig, &action, nullptr) != 0) return errno_error("sigaction", errno);
  }
  return stack;
}

const char* fatal_signal_name(int signal) noexcept {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
  }
}

}  // namespace vexlo::platform
