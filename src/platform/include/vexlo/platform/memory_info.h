#pragma once
// Memory of the process and of the machine, read from /proc.
//
// Both readers use only a stack buffer and plain system calls, so the crash
// handler can call them when the heap is exhausted or corrupt.

#include <cstdint>

namespace vexlo::platform {

struct ProcessMemory {
  std::uint64_t working_set_bytes = 0;       // resident set (VmRSS)
  std::uint64_t peak_working_set_bytes = 0;  // peak resident set (VmHWM)
  // Memory only this process uses, resident or swapped out (RssAnon + VmSwap):
  // the nearest match of a private commit charge.
  std::uint64_t private_bytes = 0;
};

struct SystemMemory {
  std::uint64_t total_physical_bytes = 0;      // MemTotal
  std::uint64_t available_physical_bytes = 0;  // MemAvailable
  std::uint64_t total_commit_bytes = 0;        // CommitLimit
  std::uint64_t available_commit_bytes = 0;    // CommitLimit - Committed_AS, never below 0
};

bool read_process_memory(ProcessMemory& out) noexcept;

// Gives the heap's free memory back to the system: after a burst of large
// short-lived allocations (a recognition) the allocator would otherwise keep
// it for the life of the process. Not for the crash handler.
void release_free_heap() noexcept;
bool read_system_memory(SystemMemory& out) noexcept;

}  // namespace vexlo::platform
