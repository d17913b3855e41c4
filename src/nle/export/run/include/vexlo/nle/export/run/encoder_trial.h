#pragma once
// Short trial runs of an encoder before an export trusts it: the candidate's
// encoder options over a black 16-frame source of the export's own size and
// rate, into the null muxer, with a deadline. The trial child is the job's
// child while it runs, so cancelling the job ends it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/jobs/job_record.h"
#include "vexlo/runtime/media_process.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::BackgroundJob;

struct ProbeGeometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frame_rate = 0;
};

// The encoder options a trial copies, in the order they are copied.
const std::vector<std::string>& probe_option_names();
// The name-and-value pairs of `args` for each probe option, first
// occurrence only, in probe_option_names order.
std::vector<std::string> copied_probe_options(const std::vector<std::string>& args);
// The trial command; none when the copied options name no video encoder
// (the candidate then passes untested).
std::optional<runtime::MediaCommand> build_trial_command(const std::string& ffmpeg, const std::vector<std::string>& args,
                                                         const ProbeGeometry& geometry);

struct TrialEnd {
  enum class Kind { Passed, Cancelled, StartFailed, PollFailed, Failed, TimedOut };
  Kind kind = Kind::Passed;
  std::string detail;  // the system error, or the trimmed standard error
};

// Runs `command` as the job's child until it exits, the deadline (counted
// from its start, busy or not) passes or the job is cancelled; a child left
// running is ended and reaped, and `cleanup_unconfirmed` is set when its end
// cannot be confirmed.
TrialEnd run_trial_process(BackgroundJob& job, const runtime::MediaCommand& command, std::chrono::milliseconds deadline);

// The generic trial's reason: none for a pass.
std::optional<std::string> generic_trial_reason(const TrialEnd& end);

// The first `limit` characters (not bytes) of `text`.
std::string first_characters(std::string_view text, std::size_t limit);
std::string trim_white(std::string_view text);

}  // namespace vexlo::nle::export_run
