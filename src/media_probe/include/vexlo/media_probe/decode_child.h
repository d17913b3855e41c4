#pragma once
// One FFmpeg child of a job whose standard output the job reads (decoded
// samples, a still): its start with the job's record of it, the read loop
// with the job's own "go on" test and an inactivity limit, and its end.
//
// Start it on the job's own thread: the child is bound to end with the
// thread that started it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/platform/process.h"

namespace vexlo::media_probe {

using vexlo::jobs::BackgroundJob;

struct DecodeChild {
  platform::ChildProcess process;
  fs::UniqueFd out;
};

// FFmpeg (located as the media jobs do) with `args`, `stdin_fd` as its
// standard input when valid, its output on a pipe; recorded in the job
// (process group and id) so that a cancel ends it.
Result<DecodeChild> start_decode_child(BackgroundJob& job, std::vector<std::string> args, fs::UniqueFd stdin_fd);

// Waits, until `deadline`, for the main process once its output ended or
// its group was killed; the job's record is cleared only when its end is
// seen, else the job's clean-up is marked unconfirmed and none is returned.
std::optional<platform::ChildTermination> reap_decode_child(BackgroundJob& job, DecodeChild& child,
                                                            std::chrono::steady_clock::time_point deadline);
// Kills the child's group and reaps it (5 s at most).
void stop_decode_child(BackgroundJob& job, DecodeChild& child);

enum class ReadEnd { Finished, Cancelled, Stalled, Failed, OverLimit };

struct ReadOutcome {
  ReadEnd end = ReadEnd::Finished;
  std::string error;
};

// Reads the child's output into `sink` (false from the sink: over a bound)
// until its end, a false `go_on` (asked before every read; the job's cancel
// flag when none is given), a read error or `inactivity` of silence.
ReadOutcome read_decode_output(BackgroundJob& job, DecodeChild& child, std::chrono::nanoseconds inactivity,
                               const std::function<bool(std::string_view)>& sink,
                               const std::function<bool()>& go_on = {});

}  // namespace vexlo::media_probe
