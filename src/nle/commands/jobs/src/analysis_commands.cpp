/*
 * Starts the analysis of a media asset as a background job and reads stored analyses back from the
 * package's cache. Starting one checks the request, resolves the source through the window's
 * approvals and prepares the package folders; then it either answers with a job that is already
 * completed, when the cache has the result, or hands the held input to a job thread and replies
 * without waiting for it. Reading back starts no job: it checks that the window owns the project,
 * loads the record and publishes a URL for the thumbnail.
 */
#include <sys/stat.h>

#include "vexlo/commands/table.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/job_media_inputs.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_staging.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/package_media_inputs.h"
#include "vexlo/nle/jobs/analysis_job.h"
#include "vexlo/jobs/cache_pruning.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/commands/media_job_commands.h"
#include "vexlo/jobs/staging_sweep.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/media/media_states.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::editor_commands {

using vexlo::jobs::AnalysisCachePaths;
using vexlo::jobs::HeldInputs;
using vexlo::jobs::JobStates;
using vexlo::jobs::MediaOwner;
using vexlo::jobs::NleAssetAnalysis;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobAdmission;
using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::analysis_cache_paths;
using vexlo::jobs::is_partial_sha256_text;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kThumbnailCacheBudget;
using vexlo::jobs::kWaveformCacheBudget;
using vexlo::jobs::load_cached_asset_analysis;
using vexlo::jobs::nle_text_error;
using vexlo::jobs::prune_media_cache;
using vexlo::jobs::publish_nle_job_progress;
using vexlo::jobs::serialize_asset_analysis_reply;
using vexlo::jobs::serialize_job_progress;
using vexlo::jobs::start_job_thread;
using vexlo::jobs::sweep_package_staging;
using vexlo::jobs::validate_asset_cache_id;
using vexlo::nle::media_jobs::MediaAnalysisJobInput;
using vexlo::nle::media_jobs::publish_project_image_url;
using vexlo::nle::media_jobs::run_media_analysis_job;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::normalize_nle_package_path;

namespace {

// read_json asks for every field as required, so the zero and false defaults only hold until the
// reader fills them in.
struct NleAnalyzeAssetRequest {
  std::string project_path;
  std::string asset_path;
  std::string asset_id;
  std::string fingerprint;
  std::uint64_t duration_us = 0;
  bool has_video = false;
  bool has_audio = false;
};

Status read_json(const json::Node& node, NleAnalyzeAssetRequest& out) {
  return json::RecordReader("NleAnalyzeAssetRequest")
      .required("projectPath", out.project_path)
      .required("assetPath", out.asset_path)
      .required("assetId", out.asset_id)
      .required("fingerprint", out.fingerprint)
      .required("durationUs", out.duration_us)
      .required("hasVideo", out.has_video)
      .required("hasAudio", out.has_audio)
      .read(node);
}

// stat follows symbolic links, so a link to a regular file passes. Any failure of stat, such as a
// missing file, counts as not regular.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

MediaOwner owner_of(const media::MediaOwnerToken& token) {
  return MediaOwner{token.window_label, token.owner_key, token.epoch};
}

Result<commands::Reply> analyze_asset(commands::App& app, media::MediaStates& media_states, const commands::Window& window, JobRegistry& state, media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry, update_safety::UpdateSafety& safety, NleAnalyzeAssetRequest request) {
  // Taken before any check or disk work, so a refusal ends the command with nothing changed. The
  // local lives until the command returns, by which time the job is registered and its thread
  // started.
  VX_ASSIGN_OR_RETURN(JobAdmission admission, state.acquire_nle_job_admission());
  // The id becomes part of the cache paths further down, so it has to be accepted before they are
  // built.
  VX_TRY(validate_asset_cache_id(request.asset_id));
  if (!is_partial_sha256_text(request.fingerprint))
    return nle_text_error("Media analysis fingerprint is invalid");
  if (!request.has_video && !request.has_audio) return nle_text_error("Media analysis requires video or audio");
  if (!is_regular_file(request.asset_path)) return nle_text_error("Media analysis source is offline");
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(request.project_path));
  VX_ASSIGN_OR_RETURN(media::ResolvedPackageSource source,
                      media::resolve_package_media_approval(approvals, registry, window.label, package.string(),
                                                            request.asset_path));
  // From here on the work uses the resolved package root, not the path text in the request. The
  // layout has to succeed, but the results of the sweep and of the two prunings are dropped, so
  // failed housekeeping does not stop an analysis.
  VX_TRY(create_nle_package_layout(source.package_root));
  (void)sweep_package_staging(source.package_root);
  const AnalysisCachePaths paths = analysis_cache_paths(source.package_root, request.asset_id);
  VX_TRY(media::media_output_path_under_root(source.package_root, paths.thumbnail));
  VX_TRY(media::media_output_path_under_root(source.package_root, paths.record));
  (void)prune_media_cache(source.package_root + "/cache/thumbnails", kThumbnailCacheBudget, {paths.thumbnail});
  (void)prune_media_cache(source.package_root + "/cache/waveforms", kWaveformCacheBudget, {paths.record});

  // Copied because source is moved into hold_analysis_input below, while the callbacks and the job
  // input still need the root afterwards.
  const std::string root = source.package_root;
  media::AnalysisRequest lookup{paths.thumbnail, paths.record, request.asset_id, request.fingerprint,
                                request.has_video};
  // Both callbacks capture the local root by reference, so they must not be kept beyond this
  // function. The first counts a cached analysis as usable only if its record loads for this id
  // and fingerprint; it ignores the first argument and uses root.
  media::AnalysisChecks checks{
      [&](std::string_view, std::string_view id, std::string_view fingerprint) {
        return load_cached_asset_analysis(root, id, fingerprint).ok();
      },
      [&](media::LocalMediaRegistry& r, const media::MediaOwnerToken& token, std::string_view image,
          const media::MediaGrantStore& store) { return publish_project_image_url(r, token, root, image, store); }};
  VX_ASSIGN_OR_RETURN(media::AnalysisInput input,
                      media::hold_analysis_input(registry, std::move(source), lookup,
                                                 &media::resolve_local_media_grants_dir, safety, checks));

  // A cache hit still registers a job, so the page gets the same kind of reply as for a fresh
  // analysis. The owner and the finished progress are set before the job is published, so the
  // first published state is already complete.
  if (auto* cached = std::get_if<media::AnalysisCached>(&input)) {
    VX_ASSIGN_OR_RETURN(std::shared_ptr<BackgroundJob> job, state.register_nle_job("analysis", 100, "ffmpeg-analysis"));
    job->set_media_owner(owner_of(cached->token));
    job->with_progress([&](JobProgress& p) {
      p.phase = std::string(kPhaseCompleted);
      p.completed = p.total;
      p.output_path = paths.record;
      p.resource_url = cached->url;
      p.cancellable = false;
    });
    publish_nle_job_progress(app, *job);
    return commands::Reply::json_text(serialize_job_progress(job->snapshot()));
  }

  auto& held = std::get<media::PackageHeldInput>(input);
  auto job = state.register_nle_job("analysis", 100, "ffmpeg-analysis");
  // No job exists yet to take over the held input, so it has to be released here. If the release
  // fails too, its error is returned in place of the registration error.
  if (!job.ok()) {
    VX_TRY(media::release_package_media_input(std::move(held), true));
    return job.error();
  }
  (*job)->set_media_owner(owner_of(held.token));
  // Taken before the thread starts, so the reply shows the job as registered and not some state
  // the worker has already reached. Later progress has to be asked for by job id.
  const std::string reply = serialize_job_progress((*job)->snapshot());
  // Copies the token, root, paths and job pointer, so the worker needs none of this function's
  // locals once the command has returned.
  MediaAnalysisJobInput job_input{held.token,         root,        paths, request.asset_id, request.fingerprint,
                                  request.duration_us, request.has_video, request.has_audio, *job};
  HeldInputs inputs;
  inputs.push_back(std::move(held.input));
  // The thread borrows app and media_states by reference, so both must outlive it. The closure is
  // mutable because it moves job_input out, which makes it good for a single run.
  VX_TRY(start_job_thread(app, *job, std::move(inputs),
                          [&app, job_input = std::move(job_input), &media_states](HeldInputs h) mutable {
                            run_media_analysis_job(app, media_states, std::move(job_input), std::move(h));
                          }));
  return commands::Reply::json_text(reply);
}

Result<commands::Reply> get_asset_analysis(const commands::Window& window, media::PackageMediaApprovals& approvals,
                                           media::LocalMediaRegistry& registry, std::string project_path,
                                           std::string asset_id, std::string fingerprint) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(project_path));
  auto root = media::canonical_path(package.string());
  if (!root.ok()) return media::media_error("MEDIA_PACKAGE_UNAVAILABLE");
  VX_ASSIGN_OR_RETURN(media::PackageMediaBinding binding,
                      media::bind_package_media_owner(approvals, registry, window.label));
  VX_ASSIGN_OR_RETURN(media::MediaOwnerToken token, media::check_package_lock_owner(approvals, registry, binding));
  // The test for a missing root comes first, since reading an empty optional would be undefined. A
  // window bound to no package gets the same error as one bound to another project.
  if (!binding.package_root || *binding.package_root != *root) return media::media_error("MEDIA_OWNER_PROJECT_MISMATCH");
  VX_ASSIGN_OR_RETURN(NleAssetAnalysis analysis, load_cached_asset_analysis(*root, asset_id, fingerprint));
  std::vector<std::pair<std::string, std::string>> resources;
  if (analysis.thumbnail_path) {
    VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
    VX_TRY(validate_asset_cache_id(asset_id));
    // The path is rebuilt from the root and the asset id. The path in the record only tells that a
    // thumbnail exists; it is not itself published.
    const std::string thumbnail = analysis_cache_paths(*root, asset_id).thumbnail;
    auto url = publish_project_image_url(registry, token, *root, thumbnail, store);
    if (url.ok()) {
      analysis.thumbnail_path = thumbnail;
      resources.emplace_back(thumbnail, *url);
    } else {
      // A thumbnail that cannot be published is left out and the rest of the analysis is still
      // returned. Failing to resolve the grants folder above, by contrast, fails the command.
      analysis.thumbnail_path.reset();
    }
  }
  return commands::Reply::json_text(serialize_asset_analysis_reply(analysis, resources));
}

}  // namespace

void register_nle_media_job_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states) {
  auto rows = table.with(media_states, safety_states, job_states);
  rows.add("nle_analyze_asset", commands::Mode::Blocking, commands::args("request"), &analyze_asset)
      .join_prefix("Caption preparation worker: ");
  // The names stand in the order of the handler's last three parameters. Those are all strings, so
  // swapping two of them would still compile.
  rows.add("nle_get_asset_analysis", commands::Mode::Blocking,
            commands::args("projectPath", "assetId", "fingerprint"), &get_asset_analysis)
      .join_prefix("NLE_WORKER: ");
  // Callers of this function get the proxy command as well and need not register it separately.
  register_nle_proxy_commands(table, media_states, safety_states, job_states);
}

}  // namespace vexlo::nle::editor_commands
