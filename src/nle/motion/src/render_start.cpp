// start_motion_render: the render command's checks in their fixed order,
// the reuse of a finished master, and the job's registration and thread.
#include <system_error>

#include "html_engine.h"
#include "render_internal.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/window_reads.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/presentation_holds.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/jobs/staging_sweep.h"
#include "vexlo/nle/motion/catalogue.h"
#include "vexlo/nle/motion/motion_errors.h"
#include "vexlo/nle/motion/render_result.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/media/media_states.h"
#include "vexlo/nle/motion/motion_states.h"

namespace vexlo::nle::motion {

using vexlo::jobs::MediaOwner;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::sweep_package_staging;
using vexlo::jobs::update_nle_job_progress;
using vexlo::jobs::validate_asset_cache_id;
using vexlo::media_probe::locate_media_tool;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::normalize_nle_package_path;

namespace {

// An engine factory set in the motion states takes precedence over the built-in clip engine. The
// plan is moved only in the branch that returns, so the fallback still receives it intact.
std::shared_ptr<MotionRenderEngine> lottie_engine(commands::App&, MotionStates& motion_states, std::shared_ptr<const LottieRenderPlan> plan,
                                                  const std::string& ffmpeg) {
  if (auto engines = motion_states.motion_render_engines; engines && engines->lottie)
    return engines->lottie(std::move(plan), ffmpeg);
  return make_lottie_clip_engine(std::move(plan), ffmpeg);
}

// The code doubles as the message text.
Error code_error(std::string_view code) { return make_error(std::string(code), std::string(code)); }

// The window's approved package is the request's, and the window's media
// owner for it.
Result<MediaOwner> package_owner(commands::App&, media::MediaStates& media_states, const std::string& window, const std::filesystem::path& root) {
  auto approvals = media_states.package_approvals;
  auto registry = media_states.media_registry;
  const std::optional<std::string> approved = approvals ? media::package_approval_for(*approvals, window) : std::nullopt;
  // A window without an approved package and a missing registry give the same code.
  if (!approved || !registry) return code_error("MEDIA_OWNER_UNAVAILABLE");
  // Resolving the path first lets a request that spells the package differently, for instance
  // through a link, still match the approved one.
  auto canonical = media::canonical_path(root.string());
  if (!canonical.ok()) return code_error("MEDIA_PACKAGE_UNAVAILABLE");
  if (!media::canonical_paths_equal(*approved, *canonical)) return code_error("MEDIA_OWNER_PROJECT_MISMATCH");
  // The owner key is built from the canonical path, so all spellings of one package lead to the
  // same key. The token's epoch is carried on in the MediaOwner.
  VX_ASSIGN_OR_RETURN(auto token, registry->current_media_owner(window, media::package_owner_key(*canonical)));
  return MediaOwner{token.window_label, token.owner_key, token.epoch};
}

// What the checks yield for either kind of template. Exactly one of `plan` and `html` is set, and
// start_motion_render picks the engine and the job's label by whether `html` is null. `total` is
// the requested duration in microseconds and becomes the job's progress total.
struct Prepared {
  std::shared_ptr<const LottieRenderPlan> plan;        // a Lottie template's
  std::shared_ptr<const HtmlRenderPlan> html;          // an HTML template's
  std::string render_hash;
  std::uint64_t total = 0;
};

// Turns a request into a render plan, stopping at the first failed check. The parameters are
// validated against the loaded manifest before either plan is built, so both builders receive only
// validated values. `may_read` decides on the pictures that the parameters name.
Result<Prepared> prepare(const NleMotionRenderRequest& request, const MotionImageCheck& may_read) {
  VX_TRY(validate_asset_cache_id(request.asset_id));
  const auto folder = resolve_bundled_motion_templates_dir();
  if (!folder) return motion_templates_missing();
  VX_ASSIGN_OR_RETURN(auto loaded, load_motion_template(*folder, request.template_id));
  VX_ASSIGN_OR_RETURN(auto validated,
                      validate_motion_request(loaded.manifest, request.params, request.width, request.height,
                                              request.fps.numerator, request.fps.denominator, request.duration_us,
                                              may_read));
  VX_ASSIGN_OR_RETURN(auto engine, parse_motion_engine(loaded.summary.id, loaded.manifest));
  if (!engine.is_lottie()) {
    VX_ASSIGN_OR_RETURN(auto html, prepare_html_render(*folder, loaded.folder, validated));
    // The hash is copied out before the plan is moved into shared ownership; reading it afterwards
    // would read a moved-from object.
    const std::string hash = html.render_hash;
    return Prepared{nullptr, std::make_shared<const HtmlRenderPlan>(std::move(html)), hash, request.duration_us};
  }
  VX_ASSIGN_OR_RETURN(auto plan, build_lottie_render_plan(*folder, loaded.folder, loaded.manifest, loaded.summary,
                                                          *engine.lottie, validated));
  const std::string hash = plan.render_hash;
  return Prepared{std::make_shared<const LottieRenderPlan>(std::move(plan)), nullptr, hash, request.duration_us};
}

}  // namespace

// The call order is also the field order of the array form, so moving a field changes how such
// requests are read.
Status read_json(const json::Node& node, NleMotionRenderRequest& out) {
  return json::RecordReader("NleMotionRenderRequest")
      .required("projectPath", out.project_path)
      .required("assetId", out.asset_id)
      .required("templateId", out.template_id)
      .required("params", out.params)
      .required("width", out.width)
      .required("height", out.height)
      .required("fps", out.fps)
      .required("durationUs", out.duration_us)
      // May be left off the end of the array form.
      .defaulted("baseAssetRevision", out.base_asset_revision, {})
      .read(node);
}

// Answers the job's progress as soon as it is registered and its thread started, or after
// completion when a finished master is reused. The order matters: the render hash from prepare
// names the master, and the owner must be known before that master can be looked up or a job given
// its owner.
Result<JobProgress> start_motion_render(commands::App& app, media::MediaStates& media_states, vexlo::jobs::JobStates& job_states, MotionStates& motion_states, const std::string& window,
                                           const NleMotionRenderRequest& request) {
  auto state = job_states.nle;
  if (!state) return code_error("NLE_STATE_UNAVAILABLE");
  // Admission comes first, so a refused request loads no template and touches no package folder.
  VX_TRY(state->acquire_nle_job_admission());
  // The window's page may name only pictures its window was given.
  auto registry = media_states.media_registry;
  VX_ASSIGN_OR_RETURN(auto prepared, prepare(request, [&](const std::string& path) -> Status {
                        // The registry is tested only when a picture is checked. A request that
                        // names none gets past this point without one and is then refused by
                        // package_owner.
                        if (!registry) return code_error("MEDIA_REGISTRY_UNAVAILABLE");
                        return media::check_window_may_read(*registry, window, {path});
                      }));
  VX_ASSIGN_OR_RETURN(auto root, normalize_nle_package_path(request.project_path));
  VX_ASSIGN_OR_RETURN(auto owner, package_owner(app, media_states, window, root));
  // Folders are created only after package_owner has matched the path to the window's approved
  // package, so a mismatched request leaves nothing on disk.
  VX_TRY(create_nle_package_layout(root));
  (void)sweep_package_staging(root.string());
  VX_ASSIGN_OR_RETURN(auto master, motion_output_path(root, prepared.render_hash));
  // The staging folder and engine stay empty for now: the folder's name needs a job id, and
  // completion from the cache reads neither field.
  MotionRenderJobRequest job_request{root, request.asset_id, prepared.render_hash, master, {}, nullptr};
  // The registry can be dereferenced here because package_owner has already returned an error for
  // a null one.
  if (auto url = find_reusable_motion_master(*registry, owner_token(owner), master)) {
    // A reused master still gets a job of its own, so the caller receives the same kind of
    // progress as for a real render.
    VX_ASSIGN_OR_RETURN(auto job, state->register_nle_job("motion-render", prepared.total, "cache"));
    (job)->set_media_owner(owner);
    VX_ASSIGN_OR_RETURN(auto completed,
                        complete_motion_render_from_cache(app, *job, *registry, owner_token(owner), job_request, *url));
    // The job did not take the result, so it is closed as cancelled. The snapshot below is taken
    // afterwards and shows that state.
    if (!completed) update_nle_job_progress(app, *job, kPhaseCancelled, 0, std::nullopt);
    return (job)->snapshot();
  }
  VX_ASSIGN_OR_RETURN(auto job, state->register_nle_job("motion-render", prepared.total,
                                                        prepared.html ? "webview2-html" : "thorvg-lottie"));
  (job)->set_media_owner(owner);
  // Taken before the thread starts, so the answer shows the job as registered and not some later
  // state that depends on timing.
  const JobProgress first = (job)->snapshot();
  job_request.staging_folder = motion_staging_folder(root, first.job_id);
  VX_ASSIGN_OR_RETURN(auto ffmpeg, locate_media_tool("ffmpeg"));
  job_request.engine =
      prepared.html ? make_html_clip_engine(prepared.html, ffmpeg) : lottie_engine(app, motion_states, prepared.plan, ffmpeg);
  std::shared_ptr<BackgroundJob> shared = job;
  const commands::App& const_app = app;
  // The job pointer and the request are copied into the thread because they must outlive this
  // call. The app, media states and job states are held by reference, so they have to outlive the
  // thread.
  Status started = state->job_threads().start(
      [&const_app, &media_states, &job_states, shared, job_request] {
        run_motion_render_job_thread(const_app, media_states, job_states, shared, job_request);
      });
  // A thread that fails to start is not an error result: the caller gets a snapshot of a failed
  // job whose message carries the reason. Staging is cleared here because no render thread will
  // run to do it.
  if (!started.ok()) {
    // A job whose thread never ran would stay "queued" for ever.
    update_nle_job_progress(app, *shared, kPhaseFailed, 0, "MOTION_IO: start render job: " + text_of_error(started.error()));
    remove_motion_staging_outputs(job_request.staging_folder);
    return shared->snapshot();
  }
  return first;
}

}  // namespace vexlo::nle::motion
