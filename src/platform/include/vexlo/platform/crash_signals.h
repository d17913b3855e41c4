#pragma once
// Interception of the signals that end a process after a native fault
// (invalid memory access, illegal instruction, arithmetic fault, abort).

#include <cstdint>

#include "vexlo/core/result.h"

namespace vexlo::platform {

struct FatalSignal {
  int signal = 0;
  int code = 0;                          // si_code
  bool has_fault_address = false;        // a fault the kernel raised (not abort or kill)
  std::uintptr_t fault_address = 0;      // si_addr: the data address of the fault
  std::uintptr_t instruction_address = 0;  // where the faulting thread stood, 0 when unknown
  std::uint64_t os_thread_id = 0;
};

// Runs on the faulting thread, on its alternate signal stack when it has one.
// Only async-signal-safe calls are allowed inside. If the handler returns, the
// signal's default action follows (the process dies by that signal).
using FatalSignalHandler = void (*)(const FatalSignal&) noexcept;

// Installs `handler` for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and
// SIGSYS, for every thread, and gives the calling thread an alternate stack.
// A later call replaces the handler.
Status install_fatal_signal_handler(FatalSignalHandler handler);

// Gives the calling thread an alternate signal stack of its own (once; later
// calls do nothing), so that a stack overflow on that thread still reaches the
// handler. Alternate stacks are per thread: threads the program starts call
// this first. The stack is released when the thread ends.
Status ensure_thread_signal_stack();

// "SIGSEGV" and so on; "signal" for one this layer does not name.
const char* fatal_signal_name(int signal) noexcept;

}  // namespace vexlo::platform
