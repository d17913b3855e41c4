/*
 * Runs an audio sync request as a background job that finds the lag of each other clip against one
 * reference clip. run_audio_sync_task checks the request, resolves the sources under one media
 * owner, registers the job and replies with its first snapshot, while a thread carries on in
 * run_audio_sync_job. There synchronise decodes the reference once, then decodes and aligns the
 * others in request order, one at a time. A clip that cannot be decoded or aligned becomes an
 * entry with an error code, whereas a job error drops the entries gathered so far and ends the
 * job.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/nle/audio/sync_job.h"

#include <sys/stat.h>

#include <cmath>
#include <exception>

#include "vexlo/media/package_approvals.h"
#include "vexlo/media/package_media_inputs.h"
#include "vexlo/nle/audio_sync/alignment.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/job_thread.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/media/media_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::audio {

using vexlo::jobs::HeldInputs;
using vexlo::jobs::MediaOwner;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobAdmission;
using vexlo::jobs::JobProgress;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::advance_nle_job_progress;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::serialize_job_progress;
using vexlo::jobs::start_job_thread;
using vexlo::jobs::update_nle_job_progress;
using vexlo::jobs::validate_asset_cache_id;
using vexlo::nle::packages::normalize_nle_package_path;

namespace {

using Ordered = nlohmann::ordered_json;
namespace sync = nle::audio_sync;

Error sync_error(std::string text) { return make_error("NLE_AUDIO_SYNC", std::move(text)); }
// Stays at UINT64_MAX on overflow, so a sum of long durations cannot wrap to a small one and upset
// the progress shares.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Called for the reference first and then each other clip with the same seen list, so an id may
// not repeat anywhere in the request, the reference included. The id is added only once the input
// has passed.
Status check_input(const NleAudioSyncInput& in, std::vector<std::string>& seen) {
  if (in.clip_id.empty() || in.clip_id.size() > 160) return sync_error("Audio sync clip id is invalid");
  VX_TRY(validate_asset_cache_id(in.asset_id));
  // The last test is written as a subtraction so that start plus duration is never computed where
  // it would overflow.
  if (in.source_duration_us < 1 || in.source_duration_us > kSyncMaxDurationUs ||
      in.source_start_us > UINT64_MAX - in.source_duration_us)
    return sync_error("Audio sync source range is invalid");
  struct stat st {};
  if (::stat(in.asset_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return sync_error("Audio sync source is offline");
  for (const std::string& id : seen)
    if (id == in.clip_id) return sync_error("Audio sync clip ids must be unique");
  seen.push_back(in.clip_id);
  return {};
}

// The epoch counts too: the same window and key at epochs 3 and 4 are different owners.
bool same_owner(const media::MediaOwnerToken& a, const media::MediaOwnerToken& b) {
  return a.window_label == b.window_label && a.owner_key == b.owner_key && a.epoch == b.epoch;
}

// JSON has no NaN or infinity, so such values are written as null.
Ordered finite_or_null(double v) { return std::isfinite(v) ? Ordered(v) : Ordered(nullptr); }

// A null alignment makes a failed entry: lags, drift and overlap are 0 and error holds the code.
// Confidence and correlation then come from the last two arguments, which only a low-confidence
// failure fills in. Both kinds of entry have the same keys.
Ordered clip_entry(const std::string& clip_id, const sync::AudioAlignment* a, const std::string& error, float confidence = 0,
                   float correlation = 0) {
  Ordered e = Ordered::object();
  e["clipId"] = clip_id;
  e["ok"] = a != nullptr;
  e["lagUs"] = a ? a->lag_us : 0;
  e["coarseLagUs"] = a ? a->coarse_lag_us : 0;
  e["confidence"] = finite_or_null(a ? a->confidence : confidence);
  e["correlation"] = finite_or_null(a ? a->correlation : correlation);
  e["driftPpm"] = finite_or_null(a ? a->drift_ppm : 0.0);
  e["driftUsOverOverlap"] = a ? a->drift_us_over_overlap : 0;
  e["overlapUs"] = a ? a->overlap_us : 0;
  e["error"] = a ? Ordered(nullptr) : Ordered(error);
  return e;
}

Ordered aligned_entry(const std::string& clip_id, const std::vector<std::int16_t>& reference,
                      const std::vector<std::int16_t>& other) {
  const sync::AudioSyncConfig config{};  // the job's values are the defaults
  // The 8000 is the rate that the decoder is told to produce; lags and the minimum length would be
  // scaled wrongly if the two differed.
  const auto outcome = sync::align_audio(reference, other, 8000, config);
  if (const auto* a = std::get_if<sync::AudioAlignment>(&outcome)) return clip_entry(clip_id, a, "");
  const auto& f = std::get<sync::AlignmentFailure>(outcome);
  switch (f.kind) {
    case sync::AlignmentFailureKind::InvalidSampleRate: return clip_entry(clip_id, nullptr, "DECODE_FAILED");
    case sync::AlignmentFailureKind::TooShort: return clip_entry(clip_id, nullptr, "TOO_SHORT");
    case sync::AlignmentFailureKind::NoOverlap: return clip_entry(clip_id, nullptr, "NO_OVERLAP");
    case sync::AlignmentFailureKind::Silent: return clip_entry(clip_id, nullptr, "SILENT");
    // The only failure that passes on its scores, so the reader of the result can see how close
    // the match came.
    case sync::AlignmentFailureKind::LowConfidence:
      return clip_entry(clip_id, nullptr, "LOW_CONFIDENCE", f.confidence, f.correlation);
  }
  return clip_entry(clip_id, nullptr, "DECODE_FAILED");
}

// Steps 2 to 7: the result, or the job error's text.
Result<Ordered> synchronise(SyncJobContext& ctx) {
  const commands::App& app = *ctx.app;
  BackgroundJob& job = *ctx.job;
  advance_nle_job_progress(app, job, 0);
  // Progress is 90 parts decoding, shared by clip duration, and 10 parts alignment, shared by clip
  // count. With a 60 s reference and two 30 s clips, the reference ends at 45, the first clip's
  // decode at 67.5 and its alignment at 72.5, the second's decode at 95 and its alignment at 100.
  std::uint64_t total_us = ctx.reference.source_duration_us;
  for (const SyncClipSource& c : ctx.others) total_us = saturating_add(total_us, c.source_duration_us);
  const double total = static_cast<double>(std::max<std::uint64_t>(total_us, 1));
  const double reference_us = static_cast<double>(ctx.reference.source_duration_us);

  // Copied before the reference is moved into the decoder, as the result names it at the end.
  const std::string reference_id = ctx.reference.clip_id;
  auto reference = decode_sync_audio(ctx, std::move(ctx.reference), [&](double f) {
    advance_nle_job_progress(app, job, 90.0 * f * reference_us / total);
  });
  if (const auto* e = std::get_if<SyncJobError>(&reference)) return sync_error(e->text);
  // Points into the reference outcome, which lives until the loop is done.
  const auto* reference_code = std::get_if<SyncClipCode>(&reference);

  Ordered results = Ordered::array();
  std::uint64_t decoded_us = static_cast<std::uint64_t>(reference_us);
  const double n = static_cast<double>(ctx.others.size());
  for (std::size_t h = 0; h < ctx.others.size(); ++h) {
    SyncClipSource& clip = ctx.others[h];
    const std::string clip_id = clip.clip_id;
    // Without reference samples nothing can be aligned, so each clip gets the reference's code and
    // is not decoded. The job still completes.
    if (reference_code) {
      results.push_back(clip_entry(clip_id, nullptr, reference_code->code));
      continue;
    }
    const double clip_us = static_cast<double>(clip.source_duration_us);
    const double before = static_cast<double>(decoded_us);
    // The part of the 10 alignment points earned by the h clips already done. The loop body runs
    // only with at least one clip, so n is not 0 here.
    const double share = 10.0 * static_cast<double>(h) / n;
    auto samples = decode_sync_audio(ctx, std::move(clip), [&](double f) {
      advance_nle_job_progress(app, job, 90.0 * (before + f * clip_us) / total + share);
    });
    if (const auto* e = std::get_if<SyncJobError>(&samples)) return sync_error(e->text);
    // Counted even when the clip failed to decode, so the next clip's progress starts where this
    // one's share ends.
    decoded_us = saturating_add(decoded_us, static_cast<std::uint64_t>(clip_us));
    // Looks once more before the alignment, which is given no way to be stopped from here.
    VX_TRY(ensure_sync_job_current(ctx));
    if (const auto* code = std::get_if<SyncClipCode>(&samples))
      results.push_back(clip_entry(clip_id, nullptr, code->code));
    else
      results.push_back(aligned_entry(clip_id, std::get<std::vector<std::int16_t>>(reference),
                                      std::get<std::vector<std::int16_t>>(samples)));
    advance_nle_job_progress(app, job, 90.0 * static_cast<double>(decoded_us) / total + 10.0 * (h + 1) / n);
  }
  Ordered out = Ordered::object();
  out["referenceClipId"] = reference_id;
  out["results"] = std::move(results);
  return out;
}

}  // namespace

Status read_json(const json::Node& node, NleAudioSyncInput& out) {
  return json::RecordReader("NleAudioSyncInput")
      .required("clipId", out.clip_id)
      .required("assetId", out.asset_id)
      .required("assetPath", out.asset_path)
      .required("sourceStartUs", out.source_start_us)
      .required("sourceDurationUs", out.source_duration_us)
      .read(node);
}

Status read_json(const json::Node& node, NleAudioSyncRequest& out) {
  return json::RecordReader("NleAudioSyncRequest")
      .required("projectPath", out.project_path)
      .required("reference", out.reference)
      .required("others", out.others)
      .read(node);
}

// The body of the job's thread. Except when no slot is obtained, it ends by setting one of the
// completed, cancelled or failed phases.
void run_audio_sync_job(SyncJobContext ctx) {
  const commands::App& app = *ctx.app;
  std::shared_ptr<BackgroundJob> job = ctx.job;
  auto slot = acquire_job_kind_slot(app, *job, "audio-sync");
  if (!slot) return;
  Result<Ordered> outcome = sync_error("AUDIO_SYNC_INTERNAL_ERROR");
  try {
    outcome = synchronise(ctx);
  } catch (const std::exception&) {
    // The exception may have skipped the reaping of a decoder, so a pid still set marks its
    // cleanup as unconfirmed.
    if (job->child_pid.load() != 0) job->cleanup_unconfirmed.store(true);
    outcome = sync_error("AUDIO_SYNC_INTERNAL_ERROR");
  }
  // Success is looked at before the cancel flag, so a cancel that arrives after the work is done
  // does not discard the result.
  if (outcome.ok()) {
    // Stored before the phase changes, so that whoever sees the job completed finds its result
    // there.
    job->with_progress([&](JobProgress& p) { p.audio_sync = std::move(*outcome); });
    update_nle_job_progress(app, *job, kPhaseCompleted, 100, std::nullopt);
  } else if (job->cancel_requested.load()) {
    update_nle_job_progress(app, *job, kPhaseCancelled, 0, std::nullopt);
  } else {
    update_nle_job_progress(app, *job, kPhaseFailed, 0, text_of_error(outcome.error()));
  }
}

// All checks and source lookups come before the job is registered, so a refused request leaves no
// job behind.
Result<commands::Reply> run_audio_sync_task(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, vexlo::jobs::JobStates& job_states, const commands::Window& window,
                                            NleAudioSyncRequest request) {
  auto state = job_states.nle;
  auto approvals = media_states.package_approvals;
  auto registry = media_states.media_registry;
  auto safety = safety_states.update_safety;
  if (!state || !approvals || !registry || !safety) return sync_error("AUDIO_SYNC_INTERNAL_ERROR");
  // The admission is a local that lives to the end of the function, through registration and the
  // thread's start.
  VX_ASSIGN_OR_RETURN(JobAdmission admission, state->acquire_nle_job_admission());
  if (request.others.empty() || request.others.size() > kSyncMaxOthers)
    return sync_error("Audio sync needs 1 to " + std::to_string(kSyncMaxOthers) + " clips besides the reference");
  std::vector<std::string> seen;
  VX_TRY(check_input(request.reference, seen));
  for (const NleAudioSyncInput& in : request.others) VX_TRY(check_input(in, seen));
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(request.project_path));
  auto root = media::canonical_path(package.string());
  if (!root.ok()) return media::media_error("MEDIA_PACKAGE_UNAVAILABLE");

  SyncJobContext ctx;
  ctx.app = &app;
  ctx.registry = registry;
  ctx.safety = safety;
  ctx.package_root = *root;
  std::optional<media::MediaOwnerToken> owner;
  // Resolves one input to its approved source. The first call sets the owner and later ones must
  // match it, because the job keeps a single owner and checks only that one while running.
  auto resolve = [&](const NleAudioSyncInput& in) -> Result<SyncClipSource> {
    VX_ASSIGN_OR_RETURN(media::ResolvedPackageSource source,
                        media::resolve_package_media_approval(*approvals, *registry, window.label, package.string(),
                                                              in.asset_path));
    if (!owner) owner = source.token;
    else if (!same_owner(*owner, source.token)) return media::media_error("MEDIA_OWNER_CHANGED");
    return SyncClipSource{std::move(source.source), in.clip_id, in.source_start_us, in.source_duration_us};
  };
  VX_ASSIGN_OR_RETURN(ctx.reference, resolve(request.reference));
  for (const NleAudioSyncInput& in : request.others) {
    VX_ASSIGN_OR_RETURN(SyncClipSource clip, resolve(in));
    ctx.others.push_back(std::move(clip));
  }
  if (!owner) return media::media_error("MEDIA_OWNER_UNAVAILABLE");
  ctx.owner = *owner;
  VX_ASSIGN_OR_RETURN(ctx.job, state->register_nle_job("audio-sync", 100, "ffmpeg-audio-sync"));
  ctx.job->set_media_owner(MediaOwner{owner->window_label, owner->owner_key, owner->epoch});
  // Taken before the thread starts, so the reply shows the job as registered, however fast the
  // thread gets on.
  const std::string reply = serialize_job_progress(ctx.job->snapshot());
  // Copied because the next line moves ctx away, and its job pointer with it.
  std::shared_ptr<BackgroundJob> job = ctx.job;
  // Shared ownership lets the closure be copied without copying the context. The closure moves the
  // context out, so it can do its work only once.
  auto body = std::make_shared<SyncJobContext>(std::move(ctx));
  // A thread that cannot start ends the job "failed" rather than leaving it
  // "queued" for ever.
  if (Status started = start_job_thread(app, job, {}, [body](HeldInputs) { run_audio_sync_job(std::move(*body)); });
      !started.ok())
    return sync_error("Caption preparation worker: " + text_of_error(started.error()));
  return commands::Reply::json_text(reply);
}

}  // namespace vexlo::nle::audio
