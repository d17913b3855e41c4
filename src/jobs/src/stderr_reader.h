#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "line_queue.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::jobs {

// Thread body: reads the child's standard error to its end, line by line,
// copying the first MiB of lines into the diagnostics event log when
// `copy_to_event_log` is set, and sending
// every line to the queue. Bytes that are not UTF-8 are replaced, never a
// reason to stop: a reader that stopped would leave the child blocked on a
// full pipe. It also ends when `stop` (an eventfd) becomes readable: a
// process that escaped the child's tree may hold the pipe open for ever.
void read_child_stderr_lines(std::shared_ptr<LineQueue> queue, fs::UniqueFd pipe, int stop, std::string job_id,
                             std::uint32_t child_pid, bool copy_to_event_log);

}  // namespace vexlo::jobs
