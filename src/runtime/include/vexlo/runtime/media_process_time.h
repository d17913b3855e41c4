#pragma once
// The processor time a media tool's tree has used, to tell a child that
// works in silence from one that waits.

#include <chrono>

#include "vexlo/runtime/media_process.h"

namespace vexlo::runtime {

// The processor time the tree's living processes have used so far: its main
// process and the members recorded until now.
std::chrono::nanoseconds media_job_processor_time(const MediaChild& child);

}  // namespace vexlo::runtime
