/*
 * Takes an export from a list of candidate commands to a published media file. run_export_process
 * first settles on one candidate, by trial runs when probe geometry is given, then runs its FFmpeg
 * command under supervision, checks the output and publishes it to the destination. Success,
 * failure and cancellation are reported through the shared job, and each early return has already
 * put the job in its final phase. The returned result only carries whether the scratch output must
 * be kept, which a failed publication can ask for.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/nle/export/run/export_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include "vexlo/nle/export/plan/export_helpers.h"
#include "vexlo/nle/export/run/export_progress.h"
#include "vexlo/nle/export/run/export_publication.h"
#include "vexlo/nle/export/run/vulkan_route.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/media_probe/media_tools.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::MediaProcessOutcome;
using vexlo::jobs::MediaWaitFailure;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::kPhasePublishing;
using vexlo::jobs::kPhaseRunning;
using vexlo::jobs::publish_nle_job_progress;
using vexlo::jobs::read_job_completed;
using vexlo::jobs::supervise_media_process;
using vexlo::jobs::update_nle_job_progress;
using vexlo::media_probe::EncodedOutputExpectation;
using vexlo::media_probe::kFfmpeg;
using vexlo::media_probe::locate_media_tool;
using vexlo::media_probe::verify_encoded_output;
using vexlo::nle::export_plan::ffmpeg_failure_reason;

namespace {

using Clock = std::chrono::steady_clock;

// The result is dropped on purpose: the file is often absent, and a failed removal must not
// replace the outcome being reported.
void remove_quietly(const std::filesystem::path& path) { (void)::unlink(path.c_str()); }

// Only records the failure on the job; the caller still has to return afterwards.
void fail(const commands::App& app, BackgroundJob& job, std::string text) {
  update_nle_job_progress(app, job, kPhaseFailed, 0, std::move(text));
}

// Clears the counters along with the backend name, so numbers from an earlier candidate do not
// show under the new one.
void set_preparing(const commands::App& app, BackgroundJob& job, const std::string& backend) {
  job.with_progress([&](JobProgress& p) {
    p.phase = "preparing";
    p.backend = backend;
    p.completed = 0;
    p.fps = 0;
    p.eta_ms.reset();
  });
  publish_nle_job_progress(app, job);
}

// Follows the convention of the probes here: a text is the reason for rejection, and nullopt means
// the candidate may be used.
std::optional<std::string> probe_vulkan(BackgroundJob& job, const VulkanToolchain& toolchain, const ProbeGeometry& g,
                                        const ExportRunLimits& limits) {
  auto ffmpeg = locate_media_tool(kFfmpeg);
  if (!ffmpeg.ok()) return text_of_error(ffmpeg.error());
  return preflight_vulkan_encoder(job, *ffmpeg, toolchain, g.width, g.height, g.frame_rate, limits.vulkan_preflight);
}

std::optional<std::string> probe_candidate(BackgroundJob& job, const ExportCandidate& candidate, const ProbeGeometry& g,
                                           const ExportRunLimits& limits) {
  if (candidate.vulkan) return probe_vulkan(job, *candidate.vulkan, g, limits);
  auto ffmpeg = locate_media_tool(kFfmpeg);
  if (!ffmpeg.ok()) return "probe did not start: " + text_of_error(ffmpeg.error());
  auto trial = build_trial_command(*ffmpeg, candidate.command.arguments, g);
  // A candidate for which no trial command can be built is accepted untested, since nullopt counts
  // as a pass.
  if (!trial) return std::nullopt;
  return generic_trial_reason(run_trial_process(job, *trial, limits.trial_deadline));
}

// Picks the candidate to run; none when the job has already ended.
std::optional<ExportCandidate> select_candidate(const commands::App& app, BackgroundJob& job,
                                                std::vector<ExportCandidate>& candidates,
                                                const std::optional<ProbeGeometry>& probe,
                                                const ExportRunLimits& limits) {
  // Without probe geometry no trial can be built, so the first candidate is taken as it is and the
  // others are ignored.
  if (!probe) {
    if (candidates.empty()) {
      fail(app, job, "Export has no configured backend");
      return std::nullopt;
    }
    return std::move(candidates.front());
  }
  std::string reasons;
  for (ExportCandidate& candidate : candidates) {
    set_preparing(app, job, candidate.name);
    const auto reason = probe_candidate(job, candidate, *probe, limits);
    // The first candidate that passes wins, so the order of the vector is the order of preference.
    // It is moved out, which leaves a hollow element behind; the vector must not be used again.
    if (!reason) return std::move(candidate);
    // A trial cut short by a cancel also comes back with a reason. Testing the flag here ends the
    // job as cancelled instead of blaming the backend and trying the next one.
    if (job.cancel_requested.load()) {
      update_nle_job_progress(app, job, kPhaseCancelled, 0, std::nullopt);
      return std::nullopt;
    }
    // Ends the search at once: no further trial process is started while this flag is set.
    if (job.cleanup_unconfirmed.load()) {
      fail(app, job, *reason);
      return std::nullopt;
    }
    // Two rejected candidates a and b read as "a: first reason; b: second reason".
    if (!reasons.empty()) reasons += "; ";
    reasons += candidate.name + ": " + *reason;
  }
  fail(app, job, "No export backend passed preflight: " + reasons);
  return std::nullopt;
}

// The program and its arguments, each as a JSON string, joined by spaces.
std::string command_text(const runtime::MediaCommand& command) {
  // JSON quoting keeps an argument with spaces or quotes recognisable as one item in the log. The
  // text is for reading only; the process is started from the argument list itself.
  std::string text = json::to_compact(json::Value(command.program));
  for (const std::string& argument : command.arguments) text += " " + json::to_compact(json::Value(argument));
  return text;
}

// Follows symbolic links, since it uses stat. The size is written only when the result is true, so
// callers must give it a starting value.
bool regular_file(const std::filesystem::path& path, off_t* size = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = st.st_size;
  return true;
}

// One sentence for the user; FFmpeg's own lines are in the export's
// diagnostics log, where the reader wrote them.
std::string failure_sentence(const MediaProcessOutcome& outcome, const std::int32_t* code, bool wrote_file) {
  std::string what;
  // Without an exit code the variant must hold a MediaWaitFailure; std::get would throw otherwise.
  if (!code) what = "FFmpeg could not be followed to its end (" + std::get<MediaWaitFailure>(outcome.exit).message + ")";
  else if (*code != 0) what = "FFmpeg stopped with exit code " + std::to_string(*code);
  else what = wrote_file ? "FFmpeg wrote an output too small to be a video" : "FFmpeg wrote no output file";
  const std::string reason = ffmpeg_failure_reason(outcome.stderr_text);
  if (!reason.empty()) what += ": " + reason;
  return what + "; its full output is in the export diagnostics";
}

// From the supervised run up to publication, a failure or cancel deletes the working output, with
// one exception: unconfirmed cleanup leaves it alone. After a failed publication the file is also
// left here, and the result tells the caller whether to keep it.
ExportRunResult run_selected_candidate(const commands::App& app, BackgroundJob& job, ExportCandidate candidate,
                                       const std::filesystem::path& output, const std::filesystem::path& destination,
                                       const std::optional<EncodedOutputExpectation>& expectation,
                                       const ExportRunLimits& limits) {
  const auto started = Clock::now();
  const bool palette = is_palette_pass(candidate.name);
  const std::chrono::seconds stall = palette ? limits.palette_stall : limits.stall;
  // A file left from an earlier run could otherwise pass the size check below when FFmpeg exits
  // with 0 but writes nothing.
  remove_quietly(output);
  job.with_progress([&](JobProgress& p) {
    p.backend = candidate.name;
    p.completed = 0;
    p.fps = 0;
    p.eta_ms.reset();
  });
  publish_nle_job_progress(app, job);

  // Logged before the spawn, so the command is on record even when the process fails to start.
  job.write_log_record(
      "process-start", {{"backend", candidate.name},
                        {"command", command_text(candidate.command)},
                        {"destination", destination.string()},
                        {"timeoutSeconds", stall.count()}});
  auto child = runtime::spawn_media_process_default(candidate.command);
  if (!child.ok()) {
    fail(app, job, candidate.name + ": export did not start: " + text_of_error(child.error()));
    return {};
  }
  update_nle_job_progress(app, job, palette ? "building-palette" : kPhaseRunning, 0, std::nullopt);
  // The policy measures elapsed time from the same start as the log record, and keeps the best
  // output time that the exit record reads after supervision ends.
  FfmpegProgressPolicy policy(app, job, started);
  const MediaProcessOutcome outcome = supervise_media_process(job, std::move(child).value(), stall, policy);
  const auto* exit_code = std::get_if<std::int32_t>(&outcome.exit);
  const auto* wait_error = std::get_if<MediaWaitFailure>(&outcome.exit);
  job.write_log_record(
      "process-exit",
      {{"elapsedSeconds", std::chrono::duration<double>(Clock::now() - started).count()},
       {"exitCode", exit_code ? json::Value(*exit_code) : json::Value()},
       {"lastOutputTimeUs", policy.best_output_us()},
       {"secondsWithoutProgress", std::chrono::duration<double>(Clock::now() - policy.last_advance()).count()},
       {"stalled", outcome.stalled},
       {"timeoutSeconds", stall.count()},
       {"waitError", wait_error ? json::Value(wait_error->message) : json::Value()}});

  // Must come before the cancel and failure branches, because both delete the working output and
  // this one does not touch it.
  if (job.cleanup_unconfirmed.load()) {
    fail(app, job, std::string(kCleanupRecoveryText));
    return {};
  }
  const auto cancelled = [&] {
    remove_quietly(output);
    update_nle_job_progress(app, job, kPhaseCancelled, 0, std::nullopt);
    return ExportRunResult{};
  };
  // Tested before the exit code, since a cancelled FFmpeg may well end with an error code or a
  // partial file and would then be reported as failed.
  if (job.cancel_requested.load()) return cancelled();
  const auto* code = std::get_if<std::int32_t>(&outcome.exit);
  off_t size = 0;
  // The order matters: size is filled in by regular_file just before it is compared. A file of
  // 1023 bytes fails here, while one of 1024 goes on to full validation.
  if (!code || *code != 0 || !regular_file(output, &size) || size < 1024) {
    std::string message;
    if (outcome.stalled) {
      message = candidate.name + ": export stalled without progress for " + std::to_string(stall.count()) + " seconds";
    } else {
      // Looks at the file before the removal below; afterwards "too small" and "no output file"
      // could not be told apart.
      message = candidate.name + ": " + failure_sentence(outcome, code, regular_file(output));
    }
    remove_quietly(output);
    fail(app, job, std::move(message));
    return {};
  }
  // Encoding progress is capped at 0.94 of the total, so these steps only move forward: with a
  // total of 10,000,000 encoding stops at 9,400,000, validating shows 9,700,000 and publishing
  // 9,900,000. The max keeps a higher value already reached.
  update_nle_job_progress(app, job, "validating", std::max(0.97 * job.snapshot().total, read_job_completed(job)),
                          std::nullopt);
  if (Status valid = verify_encoded_output(output.string(), expectation); !valid.ok()) {
    remove_quietly(output);
    fail(app, job, candidate.name + ": output validation failed: " + text_of_error(valid.error()));
    return {};
  }
  if (!regular_file(output)) {
    remove_quietly(output);
    fail(app, job, candidate.name + ": export did not produce an output file");
    return {};
  }
  // The last point where a cancel is honoured; once publication starts it runs to its end.
  if (job.cancel_requested.load()) return cancelled();
  const double total = job.snapshot().total;
  update_nle_job_progress(app, job, kPhasePublishing, 0.99 * total, std::nullopt);
  const PublicationOutcome published = publish_verified_media(output, destination);
  if (published.error) {
    fail(app, job, "Publish media file: " + *published.error);
    return {published.keep_scratch};
  }
  // Set before the completed phase is sent, so that whoever sees the job completed also finds the
  // path.
  job.with_progress([&](JobProgress& p) { p.output_path = destination.string(); });
  update_nle_job_progress(app, job, kPhaseCompleted, total, std::nullopt);
  return {};
}

}  // namespace

// Matches prefixes of 11 and 23 characters, so a name with a suffix still counts. A shorter name
// is safe to pass, as substr stops at its end.
bool is_palette_pass(std::string_view name) {
  return name.substr(0, 11) == "gif-palette" || name.substr(0, 23) == "gif-gpu-compose-palette";
}

ExportRunResult run_export_process(const commands::App& app, BackgroundJob& job, std::vector<ExportCandidate> candidates,
                                   const std::filesystem::path& working_output,
                                   const std::filesystem::path& destination,
                                   const std::optional<EncodedOutputExpectation>& expectation,
                                   std::optional<ProbeGeometry> probe, const ExportRunLimits& limits) {
  auto chosen = select_candidate(app, job, candidates, probe, limits);
  if (!chosen) return {};
  return run_selected_candidate(app, job, std::move(*chosen), working_output, destination, expectation, limits);
}

}  // namespace vexlo::nle::export_run
