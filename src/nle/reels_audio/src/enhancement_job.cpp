/*
 * Runs a sound clean-up as a background job: FFmpeg filters the held source into a FLAC in the
 * package, which is then registered as media and granted. The start function checks the request,
 * holds the source, registers the job and returns a snapshot, while the job thread encodes, checks
 * the timing and publishes. Inside the job a failure travels as optional text, and an empty
 * optional means success. The held source moves from the start function to the job, which settles
 * it on each of its paths. Cancellation is a flag on the shared job, looked at between steps.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "vexlo/core/error_text.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/media_staging.h"
#include "vexlo/media/package_media_inputs.h"
#include "vexlo/media/staged_output.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/jobs/job_thread.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/reels_audio/enhancement.h"
#include "vexlo/nle/reels_audio/enhancement_filter.h"
#include "vexlo/nle/reels_audio/reels_audio_errors.h"

namespace vexlo::nle::reels_audio {

using vexlo::jobs::EncoderProgressPolicy;
using vexlo::jobs::HeldInputs;
using vexlo::jobs::JobKindSlot;
using vexlo::jobs::MediaOwner;
using vexlo::jobs::MediaProcessOutcome;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobAdmission;
using vexlo::jobs::JobProgress;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::kPhaseRunning;
using vexlo::jobs::settle_job_media_inputs;
using vexlo::jobs::start_job_thread;
using vexlo::jobs::supervise_media_process;
using vexlo::jobs::update_nle_job_progress;
using vexlo::media_probe::NleAssetProbe;
using vexlo::media_probe::probe_media_asset;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::normalize_nle_package_path;

namespace {

namespace stdfs = std::filesystem;

constexpr auto kEnhancementInactivity = std::chrono::seconds(60);

// Moved into the job thread, so it carries its own copies of the paths and the token; only the job
// itself is shared with the registry side.
struct EnhancementJob {
  std::shared_ptr<BackgroundJob> job;
  media::MediaOwnerToken owner;
  std::string package;
  // Path under the canonical package root. Encoding, probing, the identity check and reopening
  // must all use this same text.
  std::string output;
  EnhancementChain chain;
  // Source length, refused earlier when zero. It is the progress total and the lower bound for the
  // length of the result.
  std::uint64_t duration_us = 0;
};

// FFmpeg into the staged output; the failure text, or nothing.
std::optional<std::string> run_ffmpeg(const commands::App& app, const EnhancementJob& in,
                                      const media::HeldMediaInput& held) {
  BackgroundJob& job = *in.job;
  auto ffmpeg = media::find_media_program("ffmpeg");
  if (!ffmpeg.ok()) return text_of_error(ffmpeg.error());
  // The -y is needed because the staged output is created before FFmpeg starts. Progress goes to
  // pipe:2, so it shares standard error with FFmpeg's messages.
  std::vector<std::string> args{"-y", "-hide_banner", "-nostats", "-progress", "pipe:2"};
  // Owns the descriptor until this function returns; the spawn only borrows it through get(), so
  // it has to stay in scope past that call.
  fs::UniqueFd stdin_fd;
  if (Status built = media::append_ffmpeg_input_args(&held, args, stdin_fd); !built.ok()) return text_of_error(built.error());
  // 0:a:0 takes the first audio stream only and -vn drops pictures. The output path comes last
  // because FFmpeg applies output options to the file that follows them.
  for (const std::string& a : {std::string("-map"), std::string("0:a:0"), std::string("-vn"), std::string("-af"),
                               in.chain.filter, std::string("-c:a"), std::string("flac"), std::string("-sample_fmt"),
                               std::string("s32"), in.output})
    args.push_back(a);
  runtime::MediaCommand command{*ffmpeg, std::move(args), std::nullopt, {}};
  auto child = runtime::spawn_media_process(command, stdin_fd.get());
  if (!child) return "Start audio processing: " + child.error().message;
  EncoderProgressPolicy policy(app, job, in.duration_us);
  const MediaProcessOutcome outcome = supervise_media_process(job, std::move(*child), kEnhancementInactivity, policy);
  // The pointer is null when the process ended without an exit code. A zero code still counts as
  // failure while the cleanup of its children is unconfirmed.
  const auto* code = std::get_if<std::int32_t>(&outcome.exit);
  if (code == nullptr || *code != 0 || job.cleanup_unconfirmed.load())
    return outcome.stalled ? std::string("Audio processing stalled") : outcome.stderr_text;
  return std::nullopt;
}

// Steps after a clean run: timing checked, the output finished, admitted and
// granted; the failure text, or nothing. `staged` is emptied once finished;
// a finished output is handed back through `finished_out`, held until the
// job's end.
std::optional<std::string> publish_output(const EnhancementJob& in, media::LocalMediaRegistry& registry,
                                          std::optional<media::StagedOutput>& staged,
                                          std::optional<media::FinishedOutput>& finished_out) {
  BackgroundJob& job = *in.job;
  const NleAssetProbe probe = probe_media_asset(in.output);
  // The sample count was rounded up, so the result may run up to one sample long. At 48000 the
  // slack is 20 + 1 = 21 microseconds; a result shorter than the source is refused.
  const std::uint64_t slack = 1'000'000 / in.chain.rate + 1;
  if (!probe.streams.duration_us || *probe.streams.duration_us < in.duration_us ||
      *probe.streams.duration_us > in.duration_us + slack)
    return std::string("Processed audio changed source timing");
  auto finished = media::finish_staged_output(std::move(*staged));
  // Moving out leaves the optional engaged, so the reset is what tells the caller that no staged
  // output remains.
  staged.reset();
  if (!finished.ok()) return text_of_error(finished.error());
  finished_out = std::move(*finished);
  // Nothing is registered yet at this point, so a cancel needs no release.
  if (job.cancel_requested.load()) return std::string("cancelled");
  auto verified = media::check_staged_output_identity(*finished_out, in.output, media::MediaKind::Audio);
  if (!verified.ok()) return text_of_error(verified.error());
  auto id = registry.admit_produced_flac(
      in.owner, media::FrozenMediaOutput{verified->path, verified->modified, verified->length,
                                         std::move(verified->reader), media::MediaKind::Audio});
  if (!id.ok()) return text_of_error(id.error());
  // From here the registry has an entry for the file, so each failure must go through this helper.
  // The result of the release is dropped in favour of the error that caused it.
  auto release = [&](std::string error) -> std::string {
    (void)registry.release_media_entry(in.owner, *id);
    return error;
  };
  auto source = registry.reopen_admitted_media_source(in.owner, in.output, media::MediaKind::Audio);
  if (!source.ok()) return release(text_of_error(source.error()));
  auto store = media::resolve_local_media_grants_dir();
  if (!store.ok()) return release(text_of_error(store.error()));
  auto digest = registry.registered_output_hash(in.owner, *id);
  if (!digest.ok()) return release(text_of_error(digest.error()));
  // The grant is recorded for the reopened source together with the digest the registry holds for
  // the entry, which is why both are fetched first.
  if (Status granted = media::with_media_owner_grant_check_reels(registry, in.owner, *store, in.package, *source, *digest);
      !granted.ok())
    return release(text_of_error(granted.error()));
  // Looks again because a cancel may have come in during admission or granting. Here a failed
  // release is reported instead of the plain "cancelled".
  if (job.cancel_requested.load()) {
    if (Status released = registry.release_media_entry(in.owner, *id); !released.ok()) return text_of_error(released.error());
    return std::string("cancelled");
  }
  const std::string url = media::media_url(*id);
  // Set before the caller moves the job to its completed phase, so the completed record already
  // has the URL.
  job.with_progress([&](JobProgress& p) { p.resource_url = url; });
  finished_out.reset();  // kept: it is the job's result
  return std::nullopt;
}

// The output is published to the registry that admitted the inputs, which
// the job is handed when it starts.
void run_enhancement_job(const commands::App& app, media::LocalMediaRegistry& registry, EnhancementJob in,
                         HeldInputs held) {
  BackgroundJob& job = *in.job;
  // The slot is a local, so it is held until this function returns, through encoding, publishing
  // and the final progress update.
  std::optional<JobKindSlot> slot = acquire_job_kind_slot(app, job, "analysis");
  // Without a slot the job never reaches the running phase, but the held inputs still have to be
  // settled.
  if (!slot) {
    (void)settle_job_media_inputs(job, std::move(held));
    return;
  }
  update_nle_job_progress(app, job, kPhaseRunning, 0, std::nullopt);
  std::optional<std::string> failure;
  auto created = media::create_staged_output(in.output);
  if (!created.ok()) {
    failure = text_of_error(created.error());
  } else {
    std::optional<media::StagedOutput> staged(std::move(*created));
    std::optional<media::FinishedOutput> finished;
    // front() needs at least one held input; the start function passes exactly one.
    failure = run_ffmpeg(app, in, held.front());
    if (!failure && job.cancel_requested.load()) failure = "cancelled";
    if (!failure) failure = publish_output(in, registry, staged, finished);
    // A failed or cancelled run leaves its FLAC in media/owned, unregistered:
    // nothing here deletes a file of the package, not even one whose grant
    // was already recorded when the cancel was noticed.
  }
  // Read before settling. A settlement error becomes the job's failure only when the run had none
  // of its own and its child processes are confirmed ended.
  const bool confirmed = job.children_confirmed();
  if (Status settled = settle_job_media_inputs(job, std::move(held)); !settled.ok() && !failure && confirmed)
    failure = text_of_error(settled.error());
  // Tested before the failure, so the error text of an encoder stopped by a cancel is not shown as
  // a failed job.
  if (job.cancel_requested.load()) {
    update_nle_job_progress(app, job, kPhaseCancelled, 0, std::nullopt);
  } else if (failure) {
    update_nle_job_progress(app, job, kPhaseFailed, 0, *failure);
  } else {
    // Filled in before the phase changes, so whoever sees the completed phase also finds the path.
    job.with_progress([&](JobProgress& p) { p.output_path = in.output; });
    update_nle_job_progress(app, job, kPhaseCompleted, static_cast<double>(in.duration_us), std::nullopt);
  }
}

// Signed: a clock set before 1970 names its file with a minus sign rather
// than a wrapped number.
std::int64_t unix_nanos() {
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace

// All five fields are required; the range of strength is not checked here but when the job is
// started.
Status read_json(const json::Node& node, ReelsAudioEnhancementRequest& out) {
  return json::RecordReader("ReelsAudioEnhancementRequest")
      .required("projectPath", out.projectPath)
      .required("assetPath", out.assetPath)
      .required("expectedFingerprint", out.expectedFingerprint)
      .required("strength", out.strength)
      .required("normalize", out.normalize)
      .read(node);
}

Result<JobProgress> start_reels_audio_enhancement(const SilenceContext& c, const ReelsAudioEnhancementRequest& r) {
  // Kept as a local to the end of the function, so the admission spans the checks, the
  // registration and the thread start.
  VX_ASSIGN_OR_RETURN(JobAdmission admission, c.state.acquire_nle_job_admission());
  VX_ASSIGN_OR_RETURN(stdfs::path package, normalize_nle_package_path(r.projectPath));
  struct stat st {};
  // Comes before the layout call, so a folder without a regular project.json is refused before
  // that call touches it.
  if (::stat((package / "project.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return enhancement_error("Save project before processing audio");
  // The chain builder checks the strength too; testing it here refuses a bad value before the
  // source is held.
  if (!valid_enhancement_strength(r.strength)) return enhancement_error("Invalid audio enhancement settings");
  VX_TRY(create_nle_package_layout(package));
  const std::string root = stdfs::canonical(package).string();
  // The process id and the nanosecond clock keep names from different processes and moments apart.
  const std::string output =
      root + "/media/owned/reels-audio-" + std::to_string(::getpid()) + "-" + std::to_string(unix_nanos()) + ".flac";
  VX_TRY(media::media_output_path_under_root(root, output));
  VX_ASSIGN_OR_RETURN(media::PackageHeldInput held, media::hold_package_media_input(c.approvals, c.registry, c.safety,
                                                                                    c.window_label, root, r.assetPath));
  // Once the source is held, each refusal up to the hand-over to the job must go through this
  // helper. If the release itself fails, its error is returned in place of the original one.
  auto release = [&](Error error) -> Error {
    VX_TRY(media::release_package_media_input(std::move(held), true));
    return error;
  };
  auto probe = media::prepare_held_input_for_child(held.input);
  if (!probe.ok()) return release(probe.error());
  // A missing, negative, fractional or zero duration is refused, since the sample count and the
  // timing check both depend on it.
  const json::Value* duration = probe->contains("durationUs") ? &(*probe)["durationUs"] : nullptr;
  if (duration == nullptr || !duration->is_number_unsigned() || duration->get<std::uint64_t>() == 0)
    return release(enhancement_error("Source audio duration is unavailable"));
  // Ties the job to the content the request was made for: a source whose partialSha256 differs is
  // refused before a job is registered.
  if (probe->value("partialSha256", std::string()) != r.expectedFingerprint)
    return release(enhancement_error("Source audio changed or is unavailable"));
  // Stays empty when the probe has no unsigned sample rate, and the chain builder then uses 48000.
  std::optional<std::uint32_t> rate;
  if (const auto it = probe->find("sampleRate"); it != probe->end() && it->is_number_unsigned())
    rate = static_cast<std::uint32_t>(it->get<std::uint64_t>());
  auto chain = build_enhancement_chain(duration->get<std::uint64_t>(), rate, r.strength, r.normalize);
  if (!chain) return release(chain.error());
  // Registered only after the input and settings have passed, so those refusals leave no job
  // behind. The duration is given as the total.
  auto registered = c.state.register_nle_job("analysis", duration->get<std::uint64_t>(), "ffmpeg-audio-enhancement");
  if (!registered.ok()) return release(registered.error());
  std::shared_ptr<BackgroundJob> job = *registered;
  job->set_media_owner(MediaOwner{held.token.window_label, held.token.owner_key, held.token.epoch});
  // Taken before the thread starts, so the caller gets the record as it was before the worker
  // could change it.
  const JobProgress queued = job->snapshot();
  EnhancementJob in{job, held.token, root, output, std::move(*chain), duration->get<std::uint64_t>()};
  HeldInputs inputs;
  inputs.push_back(std::move(held.input));
  // The app and the registry are captured by reference and must outlive the job. The job data is
  // moved in and moved out again when the thread body runs, which is why the lambda is mutable and
  // good for one run.
  VX_TRY(start_job_thread(c.app, job, std::move(inputs), [&app = c.app, in = std::move(in), &registry = c.registry](HeldInputs h) mutable {
    run_enhancement_job(app, registry, std::move(in), std::move(h));
  }));
  return queued;
}

}  // namespace vexlo::nle::reels_audio
