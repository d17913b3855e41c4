/*
 * Scans a range of a project's audio for pauses on a background thread and saves the result in the
 * project package. The command side takes an update lease, checks the request, holds the asset,
 * registers the job and hands all of it to a worker. The worker waits for its job slot, runs
 * FFmpeg, writes the analysis and reports the final phase, then settles the input and ends the
 * lease. Lease and held input must be given back on every path, so early exits go through helpers
 * that release them in reverse order.
 */
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "vexlo/core/error_text.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/package_media_inputs.h"
#include "vexlo/nle/captions/model_lease.h"
#include "vexlo/jobs/job_thread.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/reels_audio/reels_audio_errors.h"
#include "vexlo/nle/reels_audio/silence.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/publication.h"

namespace vexlo::nle::reels_audio {

using vexlo::jobs::HeldInputs;
using vexlo::jobs::JobKindSlot;
using vexlo::jobs::MediaOwner;
using vexlo::jobs::MediaProcessOutcome;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobAdmission;
using vexlo::jobs::JobProgress;
using vexlo::jobs::SilencePolicy;
using vexlo::jobs::SilenceScanState;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::kPhaseRunning;
using vexlo::jobs::settle_job_media_inputs;
using vexlo::jobs::start_job_thread;
using vexlo::jobs::supervise_media_process;
using vexlo::jobs::update_nle_job_progress;
using vexlo::nle::captions::NamedOperationLease;
using vexlo::nle::captions::admit_named_update_operation;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::normalize_nle_package_path;

namespace {

namespace stdfs = std::filesystem;
namespace us = update_safety;

// Limit on inactivity given to the process supervisor; an outcome marked as stalled gets its own
// failure text in run_detector.
constexpr auto kSilenceInactivity = std::chrono::seconds(45);

// What the worker needs after the command has returned. Request and strings are copies, so nothing
// here points into the command's arguments.
struct SilenceJob {
  ReelsSilenceRequest request;
  std::string package;
  std::string fingerprint;
  std::shared_ptr<BackgroundJob> job;
};

// Wall clock time, used only to name the analysis file. Two jobs can get the same value, which
// write_silence_analysis resolves with a suffix.
std::uint64_t unix_micros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

using Silences = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The FFmpeg run: the closed silences, or a failure whose message is the
// job's failure text as it is (FFmpeg's own standard error may be empty).
Result<Silences> run_detector(const commands::App& app, const SilenceJob& in, const media::HeldMediaInput& held,
                              bool& started) {
  BackgroundJob& job = *in.job;
  auto ffmpeg = media::find_media_program("ffmpeg");
  if (!ffmpeg.ok()) return silence_error(text_of_error(ffmpeg.error()));
  std::vector<std::string> input_args;
  // Owns the descriptor the child reads as its standard input, so it has to stay in scope until
  // the spawn below.
  fs::UniqueFd stdin_fd;
  if (Status built = media::append_ffmpeg_input_args(&held, input_args, stdin_fd); !built.ok())
    return silence_error(text_of_error(built.error()));
  runtime::MediaCommand command{*ffmpeg, build_silence_args(in.request, input_args), std::nullopt, {}};
  auto child = runtime::spawn_media_process(command, stdin_fd.get());
  if (!child) return silence_error("Start silence detection: " + child.error().message);
  // Set as soon as a child exists and before it is supervised, so that the worker asks for proof
  // of its end even when the scan fails later.
  started = true;
  // Times in the scan count from the start of the requested range, not of the file. With a
  // duration of 10000000 and a silence open since 9200000, the step after the cancel check adds
  // the pair 9200000, 10000000.
  SilenceScanState scan;
  SilencePolicy policy(scan, in.request.sourceDurationUs, app, job);
  const MediaProcessOutcome outcome = supervise_media_process(job, std::move(*child), kSilenceInactivity, policy);
  // The exit is a variant: an end that carries no exit code gives null here and counts as a
  // failure, just like a code other than 0.
  const auto* code = std::get_if<std::int32_t>(&outcome.exit);
  if (code == nullptr || *code != 0)
    return silence_error(outcome.stalled ? std::string("Silence detection stalled") : outcome.stderr_text);
  // A cancel can arrive although FFmpeg ended with 0. The ranges are dropped then, and the worker
  // tests the same flag before it looks at this text.
  if (job.cancel_requested.load()) return silence_error("cancelled");
  // A silence still open at the end runs to the range's end.
  if (scan.pending_start_us && *scan.pending_start_us < in.request.sourceDurationUs)
    scan.ranges.emplace_back(*scan.pending_start_us, in.request.sourceDurationUs);
  return std::move(scan.ranges);
}

using LeaseHolder = std::shared_ptr<std::optional<NamedOperationLease>>;

// Ends the update lease: completed when no child ran or its tree is gone,
// else left unfinished so that updates stay blocked. The completion's
// failure, which a command that still holds the lease replies with.
std::optional<std::string> end_lease(LeaseHolder holder, bool children_gone) {
  // The holder is shared and emptied by the first call, so a later call finds nothing and does no
  // harm.
  if (!*holder) return std::nullopt;
  NamedOperationLease lease = std::move(**holder);
  holder->reset();
  if (!children_gone) {
    runtime::record_diagnostic_event("reels", "silence_cleanup_unconfirmed", json::Value::object());
    std::fprintf(stderr, "NLE export cleanup is unconfirmed; update admission remains blocked\n");
    return std::nullopt;
  }
  if (auto done = us::complete_update_lease(std::move(lease.lease), false); !done) {
    const std::string text = us::error_code_text("NLE export cleanup requires recovery: ", done.error());
    runtime::record_diagnostic_event("reels", "silence_cleanup_failed", json::Value{{"error", text}});
    std::fprintf(stderr, "%s\n", text.c_str());
    return us::error_code_text("", done.error());
  }
  return std::nullopt;
}

// Runs on the job's thread and owns the input and the lease. Without a slot it skips the scan and
// the phase reports, but still reaches the cleanup at the end.
void run_silence_worker(const commands::App& app, SilenceJob in, HeldInputs held, LeaseHolder lease) {
  BackgroundJob& job = *in.job;
  bool started = false;
  std::optional<JobKindSlot> slot = acquire_job_kind_slot(app, job, "analysis");
  if (slot) {
    update_nle_job_progress(app, job, kPhaseRunning, 0, std::nullopt);
    std::optional<std::string> failure;
    std::string output;
    // The command puts exactly one input in the list, which is why front() needs no check for an
    // empty one.
    auto silences = run_detector(app, in, held.front(), started);
    if (!silences) {
      failure = silences.error().message;
    } else {
      auto written =
          write_silence_analysis(in.package, serialize_silence_analysis(in.request, in.fingerprint, *silences), unix_micros());
      if (!written) failure = text_of_error(written.error());
      else output = written->string();
    }
    // Cancellation is tested first, so it wins over a failure and also over an analysis that has
    // already been written.
    if (job.cancel_requested.load()) {
      update_nle_job_progress(app, job, kPhaseCancelled, 0, std::nullopt);
    } else if (failure) {
      update_nle_job_progress(app, job, kPhaseFailed, 0, *failure);
    } else {
      // The path is stored before the phase changes, so whoever sees the completed phase can
      // already read the output path.
      job.with_progress([&](JobProgress& p) { p.output_path = output; });
      // The job was registered with this duration as its total, so reporting it in full marks the
      // whole range as done.
      update_nle_job_progress(app, job, kPhaseCompleted, static_cast<double>(in.request.sourceDurationUs), std::nullopt);
    }
  }
  slot.reset();
  // With no child started there is nothing to confirm. Otherwise the job must confirm that its
  // children are gone before the lease may complete.
  const bool gone = !started || job.children_confirmed();
  (void)settle_job_media_inputs(job, std::move(held));
  // The command has replied long ago, so a completion error has no caller to go to; end_lease has
  // recorded it as a diagnostic event.
  end_lease(std::move(lease), gone);
}

}  // namespace

// Publishes under the first free name and never replaces a file. For micros 1700 the names are
// reels-silence-1700.json, then reels-silence-1700-1.json, up to the suffix -999.
Result<stdfs::path> write_silence_analysis(const std::string& package, const std::string& bytes,
                                           std::uint64_t micros) {
  const std::string stem = package + "/cache/waveforms/reels-silence-" + std::to_string(micros);
  for (int n = 0; n < 1000; ++n) {
    const std::string path = stem + (n == 0 ? "" : "-" + std::to_string(n)) + ".json";
    struct stat st {};
    // lstat does not follow links, so even a link with no target counts as a name in use.
    if (::lstat(path.c_str(), &st) == 0) continue;
    const runtime::PublicationResult failed = runtime::publish_bytes_exclusive(path, bytes);
    if (!failed) return stdfs::path(path);
    // Tells a lost race from a real error. If the name exists now, another writer took it after
    // the first check and the loop tries the next one; if it still does not exist, the publication
    // itself failed.
    if (::lstat(path.c_str(), &st) != 0) return silence_error(failed->message);
  }
  return code_only("PUBLICATION_ID_EXHAUSTED");
}

// Does the checks that can be answered at once and returns while the scan is still to come. Each
// step takes something the next refusal has to give back: first the lease, then the held input.
Result<JobProgress> detect_reels_silence(const SilenceContext& c, const ReelsSilenceRequest& r) {
  VX_ASSIGN_OR_RETURN(JobAdmission admission, c.state.acquire_nle_job_admission());
  // The lease comes before the request is even checked, so from here on a plain return of an error
  // would leave it open.
  auto admitted = admit_named_update_operation(c.safety, us::TaskKind::Export, kSilenceLeaseLabel);
  if (!admitted) return silence_error(text_of_error(admitted.error()));
  // Shared between this call and the thread's closure, so the lease can still be reached here if
  // the thread does not start.
  auto lease = std::make_shared<std::optional<NamedOperationLease>>(std::move(*admitted));
  // Until the worker owns it, every refusal completes the lease here.
  auto refuse = [&](Error error) -> Error {
    // A failure to complete the lease replaces the original error in the reply. No detector has
    // been spawned yet, hence true.
    if (auto failed = end_lease(lease, true)) return silence_error(std::move(*failed));
    return error;
  };
  if (auto checked = check_silence_request(r); !checked) return refuse(checked.error());
  auto package = normalize_nle_package_path(r.projectPath);
  if (!package.ok()) return refuse(package.error());
  struct stat st {};
  if (::stat((*package / "project.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return refuse(silence_error("Save project before detecting pauses"));
  // The asset is held as a package medium and reaches FFmpeg only through
  // its standard input, so no path or protocol a page names is opened.
  auto held = media::hold_package_media_input(c.approvals, c.registry, c.safety, c.window_label, package->string(),
                                              r.assetPath);
  if (!held.ok()) return refuse(held.error());
  // Used once the input is held: it gives the input back first and then ends the lease through
  // refuse.
  auto release = [&](Error error) -> Error {
    (void)media::release_package_media_input(std::move(*held), true);
    return refuse(std::move(error));
  };
  auto probe = media::prepare_held_input_for_child(held->input);
  if (!probe.ok()) return release(probe.error());
  // Null stands for an unknown duration, in which case the range is not compared with the source.
  const json::Value* duration = probe->contains("durationUs") ? &(*probe)["durationUs"] : nullptr;
  const bool offline = probe->value("offline", false);
  // The range may pass the end by 1000 microseconds. For a source of 5000000, a range ending at
  // 5000900 is accepted and one ending at 5001001 is refused. The sum on the left cannot overflow,
  // because check_silence_request keeps it below 2^53; the right side is capped at UINT64_MAX.
  if (offline || (duration != nullptr && duration->is_number_unsigned() &&
                  r.sourceStartUs + r.sourceDurationUs >
                      (duration->get<std::uint64_t>() > UINT64_MAX - 1000 ? UINT64_MAX : duration->get<std::uint64_t>() + 1000)))
    return release(silence_error("Silence range exceeds the available source"));
  // Done before the job is registered, so a package that cannot be laid out gives an error reply
  // and leaves no job behind.
  if (Status layout = create_nle_package_layout(*package); !layout.ok()) return release(layout.error());
  auto registered = c.state.register_nle_job("analysis", r.sourceDurationUs, "ffmpeg-silence");
  if (!registered.ok()) return release(registered.error());
  std::shared_ptr<BackgroundJob> job = *registered;
  job->set_media_owner(MediaOwner{held->token.window_label, held->token.owner_key, held->token.epoch});
  // Taken before the thread starts, so the reply shows the job as registered however fast the
  // worker runs.
  const JobProgress queued = job->snapshot();
  // The package path is resolved here, so the worker writes to the same folder even if a link in
  // the path changes later. A probe without a hash gives an empty fingerprint.
  SilenceJob in{r, stdfs::canonical(*package).string(), probe->value("partialSha256", std::string()), job};
  HeldInputs inputs;
  inputs.push_back(std::move(held->input));
  // A thread that cannot start ends the job "failed" with its input settled;
  // the lease is completed here.
  Status started = start_job_thread(c.app, job, std::move(inputs),
                                    [&app = c.app, in = std::move(in), lease](HeldInputs h) mutable {
                                      run_silence_worker(app, std::move(in), std::move(h), lease);
                                    });
  if (!started.ok()) return refuse(started.error());
  return queued;
}

}  // namespace vexlo::nle::reels_audio
