#pragma once
// How much processor time another process has used: the measure of whether
// a silent child is working or waiting.

#include <chrono>
#include <optional>

namespace vexlo::platform {

// The processor time all threads of `pid` have used so far, or nothing when
// the process has gone or cannot be asked.
std::optional<std::chrono::nanoseconds> process_processor_time(int pid);

}  // namespace vexlo::platform
