#pragma once
// Reading /proc/<pid>/stat and walking the process ids of /proc.

#include <cstdint>
#include <functional>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::platform::detail {

struct ProcStat {
  std::string comm;  // the kernel's command name, at most 15 bytes
  char state = 0;
  int ppid = 0;
  int pgrp = 0;
  std::uint64_t start_ticks = 0;  // clock ticks after boot
};

// False when the process has gone (or its stat cannot be read).
bool read_proc_stat(int pid, ProcStat& out);

// Calls `visit` for every process id in /proc; an error when /proc cannot be read.
Status for_each_proc_pid(const std::function<void(int pid)>& visit);

}  // namespace vexlo::platform::detail
