// The render job's thread: one motion render at a time, rendered by its
// engine into the staging folder, then published into the package.
#include <algorithm>
#include <chrono>

#include "render_internal.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/media/generated_media.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/produced_output.h"
#include "vexlo/nle/motion/render_result.h"
#include "vexlo/nle/motion/template_files.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/media/media_states.h"

namespace vexlo::nle::motion {

using vexlo::jobs::JobKindSlot;
using vexlo::jobs::MediaOwner;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::clamp_job_completed;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseCancelling;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::kPhasePublishing;
using vexlo::jobs::publish_generated_video;
using vexlo::jobs::publish_nle_job_progress;
using vexlo::jobs::update_nle_job_progress;
using vexlo::media_probe::NleAssetProbe;
using vexlo::media_probe::kAssetOfflineText;
using vexlo::media_probe::probe_media_asset;

namespace {

using Clock = std::chrono::steady_clock;

// What the steps of one run share. The references are to objects the thread function holds or was
// given, so a JobRun must not outlive that call.
struct JobRun {
  const commands::App& app;
  media::MediaStates& media_states;
  std::shared_ptr<BackgroundJob> job;
  const MotionRenderJobRequest& request;
  // Set when a publication could not be proved: the staged files stay for
  // the next run's sweep instead of being deleted under an unknown state.
  bool publication_unconfirmed = false;
};

std::uint64_t whole_ms(std::chrono::nanoseconds d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Covers failed and cancelled renders too, since it is called before the result is checked.
// firstFrameMs is null when no running phase was reported. A job completed from an existing master
// records no such event.
void record_render(const JobRun& run, Clock::time_point started, const MotionProgressReporter& progress,
                   const Result<MotionRenderOutput>& rendered) {
  json::Value result = rendered.ok() ? json::Value{{"Ok", rendered->metadata}}
                                     : json::Value{{"Err", motion_error_job_text(rendered.error())}};
  const auto first = progress.preparation_time();
  runtime::record_diagnostic_event("nle", "motion-render",
                                   {{"jobId", run.job->snapshot().job_id},
                                    {"renderHash", run.request.render_hash},
                                    {"elapsedMs", whole_ms(Clock::now() - started)},
                                    {"firstFrameMs", first ? json::Value(whole_ms(*first)) : json::Value()},
                                    {"result", std::move(result)}});
}

// The staged file is still the one the engine wrote: same name, same file.
Status adopt_staged(const MotionStagedFile& staged) {
  // Compares device and inode with those noted for the staged file, without following a link, so
  // another file put under the same name is refused, as is an empty one.
  auto file = open_plain_file_no_follow(staged.path);
  if (!file.ok() || file->stat.dev != staged.identity.dev || file->stat.ino != staged.identity.ino ||
      file->stat.size == 0)
    return make_error("MEDIA_GENERATED_CHANGED", "MEDIA_GENERATED_CHANGED");
  return ok_status();
}

// Tests for a cancel and enters the publishing phase inside one with_progress call; false means
// nothing was changed. The caller's 0.98 of the total continues from the reporter's 0.95 for
// running and 0.96 for validating: with a total of 200, from 192 to 196.
bool begin_motion_publishing(BackgroundJob& job, double completed) {
  return job.with_progress([&](JobProgress& p) {
    if (job.cancel_requested.load() || p.phase == kPhaseCancelling) return false;
    p.phase = std::string(kPhasePublishing);
    p.completed = clamp_job_completed(completed, p.total);
    p.eta_ms.reset();
    // A cancel that arrives now still ends the job as cancelled at completion.
    p.cancellable = true;
    return true;
  });
}

// The preview into the package's motion cache, then the asset's proxy made
// from it; the job goes on whatever happens here.
void publish_preview_chain(JobRun& run, media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                           const std::string& root, const MotionStagedFile& preview, const std::string& fingerprint) {
  // Each step runs only while `chain` is ok, so the first failure is the one recorded, and no
  // proxy is attempted from a preview that was not placed.
  Status chain = adopt_staged(preview);
  const std::string cached = motion_preview_cache_path(run.request.package_root, run.request.render_hash).string();
  if (chain.ok()) {
    auto placed = media::check_motion_staging_paths(root, preview.path.string(), cached, media::MotionTargetKind::Preview);
    if (!placed.ok()) chain = placed.error();
  }
  if (chain.ok()) {
    auto url = publish_generated_video(registry, owner, root, preview.path.string(), preview.identity, cached);
    if (!url.ok()) chain = url.error();
  }
  if (chain.ok())
    chain = create_motion_proxy_from_preview(registry, owner, run.request.package_root, run.request.asset_id,
                                             fingerprint, run.request.render_hash, run.request.staging_folder);
  if (!chain.ok())
    runtime::record_diagnostic_event("nle", "motion-preview-unpublished",
                                     {{"renderHash", run.request.render_hash}, {"error", text_of_error(chain.error())}});
}

// Returns ok only once the job has been completed; an error's text goes to the thread function,
// which sets the final phase. The order is reuse, render, check, publish, complete, with a cancel
// looked for between the long steps.
Result<void> run_motion_render_job(JobRun& run) {
  auto registry = run.media_states.media_registry;
  const std::optional<MediaOwner> owner_record = run.job->media_owner();
  if (!registry || !owner_record) return make_error("MEDIA_OWNER_UNAVAILABLE", "MEDIA_OWNER_UNAVAILABLE");
  const media::MediaOwnerToken owner = owner_token(*owner_record);
  BackgroundJob& job = *run.job;
  const MotionRenderJobRequest& request = run.request;
  update_nle_job_progress(run.app, job, "preparing", 0, std::nullopt);
  // A master already in place skips the staging folder and the engine altogether. False from the
  // completion means a cancel came first.
  if (auto url = find_reusable_motion_master(*registry, owner, request.master_path)) {
    VX_ASSIGN_OR_RETURN(auto completed,
                        complete_motion_render_from_cache(run.app, job, *registry, owner, request, *url));
    if (!completed) return make_error("cancelled", "cancelled");
    return {};
  }
  std::error_code ec;
  // Created before its path is resolved. Both paths are then compared in canonical form, so a
  // staging folder that really lies outside the package is refused before the engine is started.
  std::filesystem::create_directories(request.staging_folder, ec);
  if (ec) return make_error("MOTION_IO", "MOTION_IO: create staging folder: " + ec.message());
  auto root = media::canonical_path(request.package_root.string());
  if (!root.ok()) return make_error("MEDIA_PACKAGE_UNAVAILABLE", "MEDIA_PACKAGE_UNAVAILABLE");
  auto staging = media::canonical_path(request.staging_folder.string());
  if (!staging.ok() || !media::media_path_within(*staging, *root))
    return make_error("MEDIA_GENERATED_ESCAPE", "MEDIA_GENERATED_ESCAPE");
  const Clock::time_point started = Clock::now();
  MotionProgressReporter progress(run.app, run.job, started);
  const Result<MotionRenderOutput> rendered =
      request.engine->render(request.staging_folder, progress, [&job] { return job.cancel_requested.load(); });
  record_render(run, started, progress, rendered);
  // The text is already worded for the job: either "cancelled" alone or a code and a message.
  if (!rendered.ok()) return make_error("MOTION_RENDER", motion_error_job_text(rendered.error()));
  // The render may finish before the engine notices the cancel flag it can poll, so the flag is
  // tested once more before anything is published.
  if (job.cancel_requested.load()) return make_error("cancelled", "cancelled");
  // Identity is checked before the file is probed or published, so that both steps start from the
  // engine's own output.
  VX_TRY(adopt_staged(rendered->master));
  // A master without transparency is of no use as an overlay source here, so it is deleted at once
  // and reported as an encoder failure.
  if (!probe_media_asset(rendered->master.path.string()).streams.has_alpha) {
    std::filesystem::remove(rendered->master.path, ec);
    return make_error("MOTION_ENCODER", "MOTION_ENCODER: the rendered master has no alpha channel");
  }
  const double total = job.snapshot().total;
  if (!begin_motion_publishing(job, 0.98 * total)) return make_error("cancelled", "cancelled");
  publish_nle_job_progress(run.app, job);
  VX_TRY(media::check_motion_staging_paths(*root, rendered->master.path.string(), request.master_path.string(),
                                           media::MotionTargetKind::Master));
  auto url = publish_generated_video(*registry, owner, *root, rendered->master.path.string(), rendered->master.identity,
                                     request.master_path.string());
  if (!url.ok()) {
    // This word in the error text is what sets the flag. Rewording that error would make the
    // thread function delete the staged files after all.
    if (text_of_error(url.error()).find("UNCONFIRMED") != std::string::npos) run.publication_unconfirmed = true;
    return url.error();
  }
  // Probes the published file and not the staged one, since the result describes what now stands
  // at master_path. An offline probe fails the job with that file already in place.
  NleAssetProbe probe = probe_media_asset(request.master_path.string());
  if (probe.offline) return make_error("MEDIA_GENERATED_PATH", std::string(kAssetOfflineText));
  // The master is published by now, so the preview, the proxy and the metadata file are extras
  // whose failures do not fail the job. The probe's partial hash has to be read here, before the
  // probe is moved into the result below.
  publish_preview_chain(run, *registry, owner, *root, rendered->preview, probe.file.partial_sha256);
  (void)durable_write_file_message(motion_metadata_path(request.package_root, request.render_hash),
                                   json::to_compact(rendered->metadata));
  const MotionResult result = make_motion_result(std::move(probe), request.asset_id, request.render_hash,
                                                 rendered->deterministic);
  // Published: the staged files are the job's last traces, gone before it
  // is seen as completed.
  remove_motion_staging_outputs(request.staging_folder);
  // The last test for a cancel. If one came during publishing, the job ends as cancelled while the
  // published master stays at master_path, where a later run can look for it.
  if (!complete_motion_job(job, request.master_path, *url, result)) return make_error("cancelled", "cancelled");
  update_nle_job_progress(run.app, job, kPhaseCompleted, total, std::nullopt);
  return {};
}

// The flag or the cancelling phase decides, not the text: a failure that follows a cancel request
// is shown as cancelled and its text is dropped.
void finish_failed(JobRun& run, const std::string& text) {
  BackgroundJob& job = *run.job;
  const bool cancelling = job.cancel_requested.load() ||
                          job.with_progress([](JobProgress& p) { return p.phase == kPhaseCancelling; });
  if (cancelling)
    update_nle_job_progress(run.app, job, kPhaseCancelled, 0, std::nullopt);
  else
    update_nle_job_progress(run.app, job, kPhaseFailed, 0, text);
}

}  // namespace

// Once the slot is held, a returned error or a thrown exception alike becomes `failure` and then a
// final phase. A successful run has already set the completed phase itself.
void run_motion_render_job_thread(const commands::App& app, media::MediaStates& media_states, vexlo::jobs::JobStates& job_states,
                                  std::shared_ptr<BackgroundJob> job, MotionRenderJobRequest request) {
  auto state = job_states.nle;
  if (!state) return;
  // `slot` lives until the function returns, so the staging cleanup and the final phase happen
  // while it is still held.
  std::optional<JobKindSlot> slot = acquire_job_kind_slot(app, *job, "motion-render");
  if (!slot) return;  // cancelled while it waited; the wait set the phase
  JobRun run{app, media_states, job, request};
  std::optional<std::string> failure;
  try {
    auto done = run_motion_render_job(run);
    if (!done.ok()) failure = text_of_error(done.error());
  } catch (const std::exception& e) {
    // Never leave a job without its final phase.
    failure = std::string("MOTION_IO: render job failed: ") + e.what();
  } catch (...) {
    failure = "MOTION_IO: render job failed";
  }
  // Also runs after success, where the files are normally gone already and removal does nothing.
  // On failure it comes before the final phase, so the cleanup has been tried by the time the job
  // is seen as failed.
  if (!run.publication_unconfirmed) remove_motion_staging_outputs(request.staging_folder);
  if (failure) finish_failed(run, *failure);
}

}  // namespace vexlo::nle::motion
