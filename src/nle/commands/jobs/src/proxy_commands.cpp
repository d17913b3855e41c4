/*
 * Produces a proxy for a media asset, or reuses the one already in the package's cache. The
 * command resolves the source through the window's approvals, works out where the proxy belongs
 * and checks that place, then asks for either a reusable proxy or a held input. Reuse is answered
 * with a completed job; otherwise the encode commands are built up front and passed with the held
 * input to a job thread, and the reply does not wait for the encoding. Until that thread is
 * started, each failure path after the hold has to release the input itself.
 */
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "vexlo/commands/table.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/job_media_inputs.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/package_media_inputs.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/jobs/cache_pruning.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/commands/media_job_commands.h"
#include "vexlo/media_probe/output_verification.h"
#include "vexlo/nle/jobs/proxy_job.h"
#include "vexlo/jobs/staging_sweep.h"
#include "vexlo/nle/export/plan/encoder_presets.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/core/error_text.h"
#include "vexlo/media/media_states.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::editor_commands {

using vexlo::jobs::HeldInputs;
using vexlo::jobs::JobStates;
using vexlo::jobs::MediaOwner;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobAdmission;
using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::kProxyCacheBudget;
using vexlo::jobs::prune_media_cache;
using vexlo::jobs::publish_nle_job_progress;
using vexlo::jobs::serialize_job_progress;
using vexlo::jobs::start_job_thread;
using vexlo::jobs::sweep_package_staging;
using vexlo::jobs::update_nle_job_progress;
using vexlo::media_probe::verify_encoded_output;
using vexlo::nle::media_jobs::EncodeAttempt;
using vexlo::nle::media_jobs::PreflightSize;
using vexlo::nle::media_jobs::ProxyCachePath;
using vexlo::nle::media_jobs::ProxyEncodeCommand;
using vexlo::nle::media_jobs::ProxyJobInput;
using vexlo::nle::media_jobs::build_proxy_encode_command;
using vexlo::nle::media_jobs::proxy_cache_path;
using vexlo::nle::media_jobs::proxy_frame_rate_cap;
using vexlo::nle::media_jobs::proxy_preflight_size;
using vexlo::nle::media_jobs::proxy_staging_path;
using vexlo::nle::media_jobs::run_proxy_job;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::export_plan::ProxyEncoder;
using vexlo::nle::export_plan::platform_proxy_candidates;
using vexlo::nle::export_plan::proxy_encoder_candidates;

namespace {

namespace stdfs = std::filesystem;

struct NleGenerateProxyRequest {
  std::string project_path;
  std::string asset_id;
  std::string asset_path;
  std::string fingerprint;
  std::uint64_t duration_us = 0;
  // Kept as plain text; proxy_cache_path turns it, with the id and fingerprint, into the file
  // path, the height limit and the choice between WebM and MP4.
  std::string quality;
};

Status read_json(const json::Node& node, NleGenerateProxyRequest& out) {
  return json::RecordReader("NleGenerateProxyRequest")
      .required("projectPath", out.project_path)
      .required("assetId", out.asset_id)
      .required("assetPath", out.asset_path)
      .required("fingerprint", out.fingerprint)
      .required("durationUs", out.duration_us)
      .required("quality", out.quality)
      .read(node);
}

// The proxy's folder, and an existing proxy, resolve inside the package.
Status check_proxy_location(const std::string& root, const std::string& proxy) {
  // The folder is resolved instead of the file because the proxy may not exist yet. The folder
  // itself must exist, so the package layout has to be created first.
  auto folder = media::canonical_path(stdfs::path(proxy).parent_path().string());
  if (!folder.ok()) return media::media_error("MEDIA_GENERATED_PARENT");
  if (!media::media_path_within(*folder, root)) return media::media_error("MEDIA_GENERATED_ESCAPE");
  struct stat st {};
  // lstat does not follow links, so a link at the proxy's path counts as existing even when its
  // target is gone. It is then resolved, and a target outside the package is refused. When nothing
  // is there, the folder check alone decides.
  if (::lstat(proxy.c_str(), &st) == 0) {
    auto file = media::canonical_path(proxy);
    if (!file.ok()) return media::media_error("MEDIA_GENERATED_PATH");
    if (!media::media_path_within(*file, root)) return media::media_error("MEDIA_GENERATED_ESCAPE");
  }
  return {};
}

std::optional<std::uint32_t> probed_u32(const json::Value& probe, const char* key) {
  // The key is tested first because indexing a const value by a missing key is undefined. Negative
  // numbers and fractions give nothing, and so does 1920.0, which is held as a floating-point
  // number.
  if (!probe.contains(key) || !probe[key].is_number_unsigned()) return std::nullopt;
  return probe[key].get<std::uint32_t>();
}

std::optional<FrameRate> probed_rate(const json::Value& probe) {
  if (!probe.contains("frameRate") || !probe["frameRate"].is_number()) return std::nullopt;
  const double fps = probe["frameRate"].get<double>();
  // The upper bound keeps the numerator within 32 bits: 4,000,000 times 1000 is 4,000,000,000,
  // below 4,294,967,295. A rate of 29.97 becomes 29970 over 1000.
  if (!std::isfinite(fps) || fps <= 0 || fps > 4'000'000) return std::nullopt;
  return FrameRate{static_cast<std::uint32_t>(std::llround(fps * 1000)), 1000};
}

// WebM: the one lossless VP9 alpha command. MP4: one H.264 command per
// encoder candidate, in the candidates' order; the job's preflight picks.
Result<std::vector<EncodeAttempt>> proxy_attempts(media::ProxyHeld& held, const ProxyCachePath& proxy,
                                                  const std::string& staging) {
  std::vector<EncodeAttempt> attempts;
  if (proxy.webm) {
    VX_ASSIGN_OR_RETURN(ProxyEncodeCommand built,
                        build_proxy_encode_command(&held.input, std::nullopt, 0, staging, std::nullopt));
    attempts.push_back({"vp9-alpha-software", std::nullopt, std::move(built)});
    return attempts;
  }
  // A missing or unusable rate is not an error: the candidates and the rate cap are then worked
  // out from an empty optional.
  const std::optional<FrameRate> rate = probed_rate(held.probe);
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pair;
  if (rate) pair = std::make_pair(rate->numerator, rate->denominator);
  for (const ProxyEncoder& candidate : platform_proxy_candidates(proxy_encoder_candidates(pair))) {
    // One command that cannot be built fails the whole list, even if earlier ones succeeded. All
    // of them write to the same staging path, so they are alternatives and must not run side by
    // side.
    VX_ASSIGN_OR_RETURN(ProxyEncodeCommand built,
                        build_proxy_encode_command(&held.input, candidate.encoder, proxy.height_limit, staging,
                                                   proxy_frame_rate_cap(rate)));
    attempts.push_back({candidate.id, candidate.encoder, std::move(built)});
  }
  return attempts;
}

Result<commands::Reply> generate_proxy(commands::App& app, media::MediaStates& media_states, const commands::Window& window, JobRegistry& state, media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry, update_safety::UpdateSafety& safety, NleGenerateProxyRequest request) {
  // Comes before any path or disk work, so a refused admission leaves the package untouched.
  VX_ASSIGN_OR_RETURN(JobAdmission admission, state.acquire_nle_job_admission());
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(request.project_path));
  VX_ASSIGN_OR_RETURN(media::ResolvedPackageSource source,
                      media::resolve_package_media_approval(approvals, registry, window.label, package.string(),
                                                            request.asset_path));
  // root and owner are copied out because part of source is moved into hold_proxy_input below, and
  // both are still needed for the job.
  const std::string root = source.package_root;
  const media::MediaOwnerToken owner = source.token;
  // Must come before check_proxy_location, which fails when the proxy's folder does not resolve.
  // Sweeping and pruning are best effort: their results are dropped.
  VX_TRY(create_nle_package_layout(root));
  (void)sweep_package_staging(root);
  VX_ASSIGN_OR_RETURN(ProxyCachePath proxy,
                      proxy_cache_path(root, request.asset_id, request.fingerprint, request.quality));
  VX_TRY(check_proxy_location(root, proxy.path));
  (void)prune_media_cache(root + "/cache/proxies", kProxyCacheBudget, {proxy.path});

  auto verify = [](std::string_view path) { return verify_encoded_output(std::string(path), std::nullopt); };
  VX_ASSIGN_OR_RETURN(media::ProxyInput input,
                      media::hold_proxy_input(registry, owner, root, std::move(source.source), proxy.path,
                                              &media::resolve_local_media_grants_dir, safety, verify));
  const MediaOwner job_owner{owner.window_label, owner.owner_key, owner.epoch};

  // Nothing needs encoding, yet a job is registered so that the page can treat both outcomes
  // alike. Its phase, path and URL are filled in together before it is published.
  if (auto* reuse = std::get_if<media::ProxyReuse>(&input)) {
    VX_ASSIGN_OR_RETURN(std::shared_ptr<BackgroundJob> job, state.register_nle_job("proxy", request.duration_us, "ffmpeg"));
    job->set_media_owner(job_owner);
    job->with_progress([&](JobProgress& p) {
      p.phase = std::string(kPhaseCompleted);
      p.completed = p.total;
      p.output_path = proxy.path;
      p.resource_url = reuse->url;
      p.cancellable = false;
    });
    publish_nle_job_progress(app, *job);
    return commands::Reply::json_text(serialize_job_progress(job->snapshot()));
  }

  auto& held = std::get<media::ProxyHeld>(input);
  // Stays empty for WebM, where a single command leaves no encoder to choose. For MP4 the probed
  // width and height may each be missing and are passed on as empty.
  std::optional<PreflightSize> preflight;
  if (!proxy.webm)
    preflight = proxy_preflight_size(proxy.height_limit, probed_u32(held.probe, "width"),
                                     probed_u32(held.probe, "height"));
  // Registration comes before the commands are built because the staging path contains the job's
  // id, and every command needs that path.
  auto registered = state.register_nle_job("proxy", request.duration_us, "ffmpeg");
  if (!registered.ok()) {
    // The input is still held by this function, so it is released before the error goes back. A
    // failed release returns its own error instead.
    VX_TRY(media::release_held_media_input(std::move(held.input), true));
    return registered.error();
  }
  std::shared_ptr<BackgroundJob> job = *registered;
  job->set_media_owner(job_owner);
  const std::string staging = proxy_staging_path(proxy, job->snapshot().job_id);

  auto attempts = proxy_attempts(held, proxy, staging);
  if (!attempts.ok()) {
    const Error& e = attempts.error();
    // The job is already registered, so it has to be marked failed or it would stay listed as
    // unfinished. That is done before the release, so the job shows the build error even if
    // releasing the input fails and returns early.
    update_nle_job_progress(app, *job, kPhaseFailed, 0, text_of_error(e));
    VX_TRY(media::release_held_media_input(std::move(held.input), true));
    return e;
  }
  // Serialized before the thread starts, so the worker's first updates cannot show up in the
  // reply.
  const std::string reply = serialize_job_progress(job->snapshot());
  ProxyJobInput job_input{job, owner, root, std::move(attempts).value(), staging, proxy.path, request.duration_us, preflight};
  HeldInputs inputs;
  inputs.push_back(std::move(held.input));
  // Behind a shared pointer the input can be moved out by a closure that is not mutable. The move
  // empties it, so the closure must run only once.
  auto body = std::make_shared<ProxyJobInput>(std::move(job_input));
  // app and media_states are captured by reference and have to outlive the job thread; the held
  // input travels separately, as the thread's own argument.
  VX_TRY(start_job_thread(app, job, std::move(inputs), [&app, body, &media_states](HeldInputs h) {
    run_proxy_job(app, media_states, std::move(*body), std::move(h));
  }));
  return commands::Reply::json_text(reply);
}

}  // namespace

// Already called by register_nle_media_job_commands, so a caller of that function must not add
// these rows a second time.
void register_nle_proxy_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states) {
  auto rows = table.with(media_states, safety_states, job_states);
  rows.add("nle_generate_proxy", commands::Mode::Blocking, commands::args("request"), &generate_proxy)
      .join_prefix("Caption preparation worker: ");
}

}  // namespace vexlo::nle::editor_commands
