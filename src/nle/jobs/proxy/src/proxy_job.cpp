/*
 * Names the files of a proxy and takes its job from the choice of an encoder to the published
 * video. run_proxy_job waits for the job's slot, then run_attempts picks one attempt by trial
 * encodes, runs it into the staging file, verifies the result and publishes it. The steps share
 * the job record, which carries the phase, the progress and the cancel request. A failed real
 * encode ends the job; later attempts are not tried after it.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/nle/jobs/proxy_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "vexlo/core/digest.h"
#include "vexlo/core/file_publish.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/staged_output.h"
#include "vexlo/media/tool_capture.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/media_probe/output_verification.h"
#include "vexlo/jobs/produced_output.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/media/media_states.h"

namespace vexlo::nle::media_jobs {

using vexlo::jobs::EncoderProgressPolicy;
using vexlo::jobs::HeldInputs;
using vexlo::jobs::MediaProcessOutcome;
using vexlo::jobs::MediaWaitFailure;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::enter_late_job_phase;
using vexlo::jobs::is_partial_sha256_text;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::kPhasePublishing;
using vexlo::jobs::nle_text_error;
using vexlo::jobs::publish_nle_job_progress;
using vexlo::jobs::publish_staged_proxy_video;
using vexlo::jobs::settle_job_media_inputs;
using vexlo::jobs::supervise_media_process;
using vexlo::jobs::update_nle_job_progress;
using vexlo::jobs::validate_asset_cache_id;
using vexlo::media_probe::kFfmpeg;
using vexlo::media_probe::locate_media_tool;
using vexlo::media_probe::verify_encoded_output;

namespace stdfs = std::filesystem;

namespace {

// Folds A to Z without regard to the locale, so fingerprints that differ only in case name the
// same cache file.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// The candidate's trial: 16 frames of black at the proxy's size and 60 fps,
// with the attempt's encoder options; the failure's text, none when it passed.
std::optional<std::string> preflight_failure(std::string_view encoder, const PreflightSize& size) {
  auto ffmpeg = locate_media_tool(kFfmpeg);
  if (!ffmpeg.ok()) return text_of_error(ffmpeg.error());
  const std::string source = "color=c=black:s=" + std::to_string(size.width) + "x" + std::to_string(size.height) +
                             ":r=60";
  std::vector<std::string> args = {"-v", "error", "-nostdin", "-f", "lavfi", "-i", source, "-frames:v", "16",
                                   "-c:v", std::string(encoder)};
  // The same options as in the real command, so an encoder that refuses one of them is found out
  // here and not after the job has begun its encode.
  const std::vector<std::string> own = proxy_encoder_args(encoder);
  args.insert(args.end(), own.begin(), own.end());
  // The null output discards the pictures; what counts is whether the encoder opens and runs.
  args.insert(args.end(), {"-pix_fmt", "yuv420p", "-f", "null", "-"});
  auto run = media::run_tool_capture(*ffmpeg, args, -1, std::chrono::seconds(20));
  if (!run.ok()) return text_of_error(run.error());
  if (run->exited_by_signal) return std::string("the trial encode was killed");
  if (run->exit_code == 0) return std::nullopt;
  // Keeps the last 500 bytes, as FFmpeg's closing messages stand at the end; the line ends are
  // trimmed because the text is joined with others on one line.
  std::string tail = run->err.size() > 500 ? run->err.substr(run->err.size() - 500) : run->err;
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  return "exited with code " + std::to_string(run->exit_code) + (tail.empty() ? "" : ": " + tail);
}

// Cancelled is kept apart from Failed so that the job can end in its cancelled phase without an
// error text.
enum class AttemptEnd { Done, Cancelled, Failed };

// One attempt run to its end; the failure text in `error`.
AttemptEnd run_attempt(const commands::App& app, ProxyJobInput& in, EncodeAttempt& attempt,
                       std::chrono::nanoseconds inactivity, std::string& error) {
  BackgroundJob& job = *in.job;
  const int stdin_fd = attempt.command.stdin_fd.valid() ? attempt.command.stdin_fd.get() : -1;
  auto child = runtime::spawn_media_process(attempt.command.command, stdin_fd);
  // The reader is given up whether or not the spawn succeeded, so an attempt with a held input can
  // be run once: a second run would pass -1.
  attempt.command.stdin_fd.reset();
  if (!child.ok()) {
    error = "Start proxy encoder " + attempt.label + ": " + child.error().message;
    return AttemptEnd::Failed;
  }
  EncoderProgressPolicy progress(app, job, in.duration_us);
  MediaProcessOutcome out = supervise_media_process(job, std::move(child).value(), inactivity, progress);
  // Tested before the outcome, because stopping the encoder can itself leave an exit failure or a
  // nonzero code, which would then be shown as an encoder error.
  if (job.cancel_requested.load()) return AttemptEnd::Cancelled;
  if (auto* failure = std::get_if<MediaWaitFailure>(&out.exit)) {
    error = failure->message;
    return AttemptEnd::Failed;
  }
  if (out.stalled) {
    error = "Proxy encoder " + attempt.label + " stopped making progress";
    return AttemptEnd::Failed;
  }
  // The wait failure has returned above; std::get would throw on that alternative, so the order of
  // these tests matters.
  if (const std::int32_t code = std::get<std::int32_t>(out.exit); code != 0) {
    const std::string tail = out.stderr_text.size() > 2000 ? out.stderr_text.substr(out.stderr_text.size() - 2000)
                                                            : out.stderr_text;
    error = "Proxy encoder " + attempt.label + " exited with code " + std::to_string(code) + ": " + tail;
    return AttemptEnd::Failed;
  }
  return AttemptEnd::Done;
}

// The attempts in order: the first whose encoder passes its preflight is
// run, verified and published. The final phase of the job is set here.
void run_attempts(const commands::App& app, media::LocalMediaRegistry& registry, ProxyJobInput& in,
                  std::chrono::nanoseconds inactivity) {
  BackgroundJob& job = *in.job;
  // Common end for a job that does not complete: the staging file is removed before the final
  // phase is set, so whoever sees that phase no longer finds the partial file. The result of
  // unlink is ignored, since some ends come before the file exists.
  auto end_with = [&](std::string_view phase, std::optional<std::string> error) {
    ::unlink(in.staging_path.c_str());
    update_nle_job_progress(app, job, phase, 0, std::move(error));
  };
  if (in.attempts.empty()) return end_with(kPhaseFailed, std::string(kNoProxyBackend));
  const ProxyAttemptChoice choice = choose_proxy_attempt(in.attempts, in.preflight);
  for (const std::string& failure : choice.failures)
    runtime::record_native_stderr_line("Proxy encoder failed its preflight: " + failure);
  // Trials take time, so a cancel may have come in meanwhile; it takes precedence over reporting
  // that no encoder passed.
  if (job.cancel_requested.load()) return end_with(kPhaseCancelled, std::nullopt);
  if (!choice.chosen) return end_with(kPhaseFailed, no_proxy_backend_text(choice.failures));
  // The file the encoder writes is created here and held from then on, so
  // what is published is the file this job made.
  auto staged = media::create_staged_output(in.staging_path);
  // Does not go through end_with: the creation failed, so this job holds no file at that path to
  // remove.
  if (!staged.ok()) return update_nle_job_progress(app, job, kPhaseFailed, 0, text_of_error(staged.error()));
  std::string error;
  const AttemptEnd end = run_attempt(app, in, in.attempts[*choice.chosen], inactivity, error);
  if (end == AttemptEnd::Cancelled) return end_with(kPhaseCancelled, std::nullopt);
  if (end == AttemptEnd::Failed) return end_with(kPhaseFailed, error);
  // Consumes the staged handle once the encoder has ended; the finished one is carried past
  // verification and handed to the publication.
  auto finished = media::finish_staged_output(std::move(staged).value());
  if (!finished.ok()) return end_with(kPhaseFailed, text_of_error(finished.error()));
  const double total = job.snapshot().total;
  // The late phases take fixed shares of the total: with a total of 10,000,000, validating shows
  // 9,700,000 and publishing 9,900,000. A refusal to enter the phase is treated as a cancel.
  if (!enter_late_job_phase(job, "validating", static_cast<std::uint64_t>(total * 0.97)).ok())
    return end_with(kPhaseCancelled, std::nullopt);
  publish_nle_job_progress(app, job);
  if (Status valid = verify_encoded_output(in.staging_path, std::nullopt); !valid.ok())
    return end_with(kPhaseFailed, text_of_error(valid.error()));
  // The last point at which this function ends as cancelled; from here on the job ends as
  // completed or failed.
  if (!enter_late_job_phase(job, kPhasePublishing, static_cast<std::uint64_t>(total * 0.99)).ok())
    return end_with(kPhaseCancelled, std::nullopt);
  publish_nle_job_progress(app, job);
  auto url = publish_staged_proxy_video(registry, in.owner, in.package_root, std::move(finished).value(),
                                        in.staging_path, in.proxy_path);
  if (!url.ok()) return end_with(kPhaseFailed, text_of_error(url.error()));
  // The path and the URL are stored before the completed phase is set, so a reader that sees the
  // job completed finds both.
  job.with_progress([&](JobProgress& p) {
    p.output_path = in.proxy_path;
    p.resource_url = *url;
  });
  update_nle_job_progress(app, job, kPhaseCompleted, total, std::nullopt);
}

}  // namespace

// Stops at the first pass, so later candidates cost no trial. The failures are those of the
// attempts before the chosen one: if the third is chosen, there are two. An empty list leaves
// chosen unset, as does a list in which every trial fails.
ProxyAttemptChoice choose_proxy_attempt(const std::vector<EncodeAttempt>& attempts,
                                        const std::optional<PreflightSize>& size) {
  ProxyAttemptChoice choice;
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    const EncodeAttempt& attempt = attempts[i];
    std::optional<std::string> failed;
    if (size && attempt.encoder) failed = preflight_failure(*attempt.encoder, *size);
    if (!failed) {
      choice.chosen = i;
      return choice;
    }
    choice.failures.push_back(attempt.label + ": " + *failed);
  }
  return choice;
}

std::string no_proxy_backend_text(const std::vector<std::string>& failures) {
  std::string text = "No export backend passed preflight: ";
  // Failures "a: x" and "b: y" read "a: x; b: y" after the heading.
  for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i];
  return text;
}

Result<ProxyCachePath> proxy_cache_path(std::string_view package_root, std::string_view asset_id,
                                        std::string_view fingerprint, std::string_view quality) {
  // Both parts are checked before they enter a file name, so no path is built from a rejected
  // value.
  VX_TRY(validate_asset_cache_id(asset_id));
  if (!is_partial_sha256_text(fingerprint)) return nle_text_error("Proxy fingerprint is invalid");
  ProxyCachePath out;
  std::string name;
  const std::string fp = lower(fingerprint);
  if (quality == "compatibility") {
    name = std::string(asset_id) + "-v1-alpha-vp9-" + fp + ".webm";
    out.webm = true;
  } else if (quality == "performance" || quality == "quality") {
    // The height is part of the name, so the 720 and 1080 proxies of one source can stand side by
    // side; the WebM form leaves height_limit at 0.
    out.height_limit = quality == "performance" ? 720 : 1080;
    name = std::string(asset_id) + "-v2-cadence-" + fp + "-" + std::to_string(out.height_limit) + "p.mp4";
  } else {
    return nle_text_error("Proxy quality is invalid");
  }
  out.path = (stdfs::path(std::string(package_root)) / "cache/proxies" / name).string();
  return out;
}

// Staying in the proxy's own directory lets the finished file be moved to its final name within
// one file system. The job id keeps the files of two jobs apart, and the extension matters because
// the encode command names no container format: FFmpeg takes it from the output's name.
std::string proxy_staging_path(const ProxyCachePath& proxy, std::string_view job_id) {
  return (stdfs::path(proxy.path).parent_path() /
          ("proxy-" + std::string(job_id) + ".partial." + (proxy.webm ? "webm" : "mp4")))
      .string();
}

// Mirrors the scaling of the real encode, so the trial meets the same size limits of the encoder.
// A 1920x1080 source at a limit of 720 gives 1280x720; an 853x481 source is not enlarged and gives
// 852x480.
PreflightSize proxy_preflight_size(std::uint32_t height_limit, std::optional<std::uint32_t> source_width,
                                   std::optional<std::uint32_t> source_height) {
  std::uint32_t height = height_limit;
  if (source_height && *source_height < height) height = *source_height;
  // Clears the lowest bit for an even height, after raising it to at least 2 so that the result
  // cannot be 0.
  height = std::max<std::uint32_t>(height, 2) & ~1u;
  // Without both source sides there is no aspect ratio, so a width of 1280 stands in; a known
  // smaller height has still been applied.
  if (!source_width || !source_height || *source_height == 0 || *source_width == 0) return {1280, height};
  // Rounding half the width and doubling it gives the nearest even width.
  const double half = std::round(static_cast<double>(height) * *source_width / *source_height / 2.0);
  // Clamped while still a double, because converting an out-of-range double to an integer is
  // undefined.
  const double clamped = std::clamp(half, 0.0, 4294967295.0);
  const std::uint64_t width = static_cast<std::uint64_t>(clamped) * 2;
  // A very narrow source can round to 0 and is raised to 2; 0xFFFFFFFE is the largest even 32-bit
  // width.
  return {static_cast<std::uint32_t>(std::clamp<std::uint64_t>(width, 2, 0xFFFFFFFEull)), height};
}

void run_proxy_job(const commands::App& app, media::MediaStates& media_states, ProxyJobInput input, HeldInputs held, std::chrono::nanoseconds inactivity_limit) {
  BackgroundJob& job = *input.job;
  // The slot stays held until the function returns, so also while the inputs are settled. Without
  // a slot no attempt runs and no phase is set here, but the held inputs are settled all the same.
  auto slot = acquire_job_kind_slot(app, job, "proxy");
  if (slot) {
    if (auto registry = media_states.media_registry)
      run_attempts(app, *registry, input, inactivity_limit);
    else
      update_nle_job_progress(app, job, kPhaseFailed, 0, std::string("MEDIA_REGISTRY_UNAVAILABLE"));
  }
  // The attempts' readers of the held input go before the hold ends.
  input.attempts.clear();
  (void)settle_job_media_inputs(job, std::move(held));
}

}  // namespace vexlo::nle::media_jobs
