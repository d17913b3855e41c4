#pragma once
// The worker's entry: reads one request a line from `in_fd`, answers on
// `out_fd`, and returns the process exit code (0 orderly, 2 after a protocol
// or retryable failure).

#include "vexlo/speech_worker/worker_state.h"

namespace vexlo::speech_worker {

int worker_main(int in_fd, int out_fd, const WorkerRuntime& runtime);

}  // namespace vexlo::speech_worker
