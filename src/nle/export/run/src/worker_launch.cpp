/*
 * Renders the picture in a child process and turns its video-only file into the finished export.
 * The launch clears old files, writes a JSON request, starts the worker with the path of that
 * request and passes its output lines to WorkerProgressPolicy while it waits. finish_render then
 * muxes into the partial file, validates it and publishes it, so publishing begins only after
 * validation has passed. The job's cancel flag is looked at after the worker ends and on both
 * sides of the mux, and shows up as the error "cancelled".
 */
#include "vexlo/core/error_text.h"
#include "vexlo/nle/export/run/worker_launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "vexlo/core/durable_write.h"
#include "vexlo/core/refusal_cause.h"
#include "vexlo/nle/export/render/export_worker.h"
#include "vexlo/nle/export/run/encoder_trial.h"
#include "vexlo/nle/export/run/export_dispatch.h"
#include "vexlo/nle/export/run/export_publication.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/platform/process.h"
#include "vexlo/platform/process_info.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::LinePolicy;
using vexlo::jobs::MediaProcessOutcome;
using vexlo::jobs::MediaWaitFailure;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kPhasePublishing;
using vexlo::jobs::kPhaseRunning;
using vexlo::jobs::publish_nle_job_progress;
using vexlo::jobs::sanitize_utf8;
using vexlo::jobs::supervise_media_process;
using vexlo::jobs::update_nle_job_progress;
using vexlo::media_probe::verify_encoded_output;
using vexlo::nle::export_render::CompositorExportWorkerRequest;
using vexlo::nle::export_render::write_json;

namespace {

using Clock = std::chrono::steady_clock;

// The result is dropped because the file is often not there, which is as good as removed.
void remove_quietly(const std::filesystem::path& path) { (void)::unlink(path.c_str()); }

// stat follows symbolic links, so a link to a regular file counts; a path that cannot be examined
// does not.
bool regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "out_time_us=" lines move the job, capped at 94 %, at most every 100 ms
// unless the render is done; stage lines are ignored; the rest is kept.
class WorkerProgressPolicy final : public LinePolicy {
 public:
  // The last update is set one second back so that the first progress line is not held up by the
  // 100 ms limit. The app, job and launch are held by reference and must outlive the policy.
  WorkerProgressPolicy(const commands::App& app, BackgroundJob& job, const WorkerLaunch& launch)
      : app_(app), job_(job), launch_(launch), started_(Clock::now()),
        last_progress_(started_ - std::chrono::seconds(1)) {}

  bool is_activity(std::string_view line) override { return !stage(line); }

  // Returns true for a line to be kept and false for one used up here. A progress line whose value
  // does not parse, such as "out_time_us=N/A", is kept like other text.
  bool handle(std::string_view line) override {
    if (stage(line)) return false;
    const auto value = progress_value(line);
    if (!value) return true;
    const auto now = Clock::now();
    // A value at or past the scene's duration gets through the limit; otherwise the last update
    // could be lost for coming too soon after the one before.
    if (now - last_progress_ < std::chrono::milliseconds(100) && *value < launch_.scene.duration_us) return false;
    // The lower bound keeps the frame rate from being divided by zero when a line arrives at once.
    const double elapsed = std::max(0.001, std::chrono::duration<double>(now - started_).count());
    job_.with_progress([&](JobProgress& p) {
      p.phase = "running";
      // The share above 94 % is left for the later steps, which finish_render reports as 95, 97,
      // 99 and 100 %.
      p.completed = std::min(0.94 * p.total, static_cast<double>(*value));
      // Media seconds per real second times the export's rate: 5,000,000 µs rendered in 2 s at 30
      // fps gives 75.
      p.fps = p.completed / 1e6 / elapsed * launch_.fps;
      p.eta_ms.reset();
      // With nothing completed the ratio would divide by zero, so the estimate stays unset. With
      // 5,000,000 of 10,000,000 done in 2 s it is 2000 ms.
      if (p.completed > 0) {
        const double eta = std::max(0.0, elapsed * ((p.total - p.completed) / p.completed) * 1000.0);
        // Converting a double beyond the 64-bit range is undefined, so such an estimate becomes
        // the largest value instead.
        p.eta_ms = eta >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                 : static_cast<std::uint64_t>(eta);
      }
    });
    publish_nle_job_progress(app_, job_);
    last_progress_ = now;
    return false;
  }

 private:
  static bool stage(std::string_view line) { return line.size() >= 13 && line.substr(0, 13) == "worker_stage="; }
  static std::optional<std::uint64_t> progress_value(std::string_view line) {
    constexpr std::string_view kKey = "out_time_us=";
    if (line.substr(0, kKey.size()) != kKey) return std::nullopt;
    std::string_view rest = line.substr(kKey.size());
    // from_chars does not accept a plus sign, so one is skipped. The rest must be digits to the
    // end: "+250" gives 250, while "", "-1" and "12x" give nothing.
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return v;
  }

  const commands::App& app_;
  BackgroundJob& job_;
  const WorkerLaunch& launch_;
  Clock::time_point started_, last_progress_;
};

// Removes its files on each way out of the launch, early error returns included.
struct RemoveOnExit {
  std::vector<std::filesystem::path> files;
  ~RemoveOnExit() {
    for (const auto& f : files) remove_quietly(f);
  }
};

Status launch_error(std::string text) { return export_error(std::move(text)); }

// A worker that stopped because a source's file went away (or never read
// it) names that asset, as the Compatible route's refusal does, so the page
// can say which file is missing.
Status worker_failure(const WorkerLaunch& launch, std::string text) {
  Error error = export_error(std::move(text));
  if (std::optional<std::string> asset = export_render::missing_source_asset(launch.document, launch.sequence_id))
    error.detail = ErrorDetail::of(MissingAsset{std::move(*asset)});
  return error;
}

void set_phase(const commands::App& app, BackgroundJob& job, std::string_view phase, double share) {
  const double total = job.snapshot().total;
  update_nle_job_progress(app, job, phase, share * total, std::nullopt);
}

// `keep_scratch` is written only when publishing fails; on the other paths the caller's value
// stands.
Status finish_render(const commands::App& app, BackgroundJob& job, const WorkerLaunch& launch, bool& keep_scratch) {
  if (job.cancel_requested.load()) {
    remove_quietly(launch.video_only);
    return launch_error("cancelled");
  }
  set_phase(app, job, kPhaseRunning, 0.95);
  job.write_log_record(
      "export-stage", {{"partial", launch.partial.string()}, {"stage", "mux-audio-video"}});
  VX_TRY(launch.mux(job, launch.video_only, launch.partial));
  if (job.cancel_requested.load()) {
    remove_quietly(launch.partial);
    return launch_error("cancelled");
  }
  set_phase(app, job, "validating", 0.97);
  if (Status valid = verify_encoded_output(launch.partial.string(), launch.expectation); !valid.ok())
    return launch_error("D3D11 surface output validation failed: " + text_of_error(valid.error()));
  set_phase(app, job, kPhasePublishing, 0.99);
  const PublicationOutcome published = publish_verified_media(launch.partial, launch.destination);
  if (published.error) {
    keep_scratch = published.keep_scratch;
    return launch_error("Publish D3D11 surface output: " + *published.error);
  }
  // The path is stored before the completed phase is announced, so whoever sees that phase finds
  // the path too.
  job.with_progress([&](JobProgress& p) { p.output_path = launch.destination.string(); });
  set_phase(app, job, kPhaseCompleted, 1.0);
  return {};
}

}  // namespace

// Takes the arguments finish_render passes to launch.mux and always fails with a message.
Status unbuilt_render_mux(BackgroundJob&, const std::filesystem::path&, const std::filesystem::path&) {
  return launch_error("mux compositor render: the isolated compositor is not part of this build");
}

std::filesystem::path compositor_worker_request_path(const std::filesystem::path& video_only) {
  return with_work_suffix(video_only, "d3d11-worker.json");
}

Result<std::string> serialize_compositor_export_worker_request(const WorkerLaunch& launch) {
  const std::string output = launch.video_only.string();
  // Cleaning changes a text only if it holds invalid UTF-8, so a difference shows a path that JSON
  // could not carry unaltered; the worker would then write somewhere else.
  if (sanitize_utf8(output) != output) return make_error("NLE_WORKER_REQUEST", "path is not valid Unicode");
  const CompositorExportWorkerRequest request{launch.document, launch.sequence_id, output,
                                         launch.width,    launch.height,      launch.fps, launch.quality};
  json::Writer w;
  write_json(request, w);
  return w.take();
}

Status launch_compositor_export_worker(const commands::App& app, BackgroundJob& job, const WorkerLaunch& launch,
                                  bool& keep_scratch) {
  // A video file left from an earlier run would pass the check for output after the worker ends,
  // so both files go first.
  remove_quietly(launch.video_only);
  remove_quietly(launch.partial);
  job.with_progress([](JobProgress& p) {
    p.backend = std::string(kCompositorBackend);
    p.phase = "preparing";
    p.completed = 0;
    p.fps = 0;
    p.eta_ms.reset();
  });
  publish_nle_job_progress(app, job);

  auto request = serialize_compositor_export_worker_request(launch);
  if (!request.ok()) return launch_error("serialize D3D11 worker request: " + text_of_error(request.error()));
  const std::filesystem::path request_path = compositor_worker_request_path(launch.video_only);
  RemoveOnExit cleanup{compositor_concat_list_path(launch.video_only, launch.scene.part_count)};
  auto written = durable_write_file_message(request_path, *request);
  if (!written.ok()) return launch_error("write D3D11 worker request: " + written.error().message);
  cleanup.files.push_back(request_path);

  std::string program = launch.program;
  // Without a given program the running executable starts itself again, and the worker flag tells
  // the child what to do.
  if (program.empty()) {
    auto own = platform::process_executable_path(static_cast<int>(platform::current_process_id()));
    if (!own.ok())
      return launch_error("resolve D3D11 worker executable: " + std::generic_category().message(platform::system_error_number(own.error())));
    program = std::move(*own);
  }
  runtime::MediaCommand command;
  command.program = program;
  command.arguments = launch.leading_arguments;
  command.arguments.push_back("--vexlo-d3d11-export-worker");
  command.arguments.push_back(request_path.string());
  auto child = runtime::spawn_media_process_default(command);
  if (!child.ok()) return launch_error("start isolated D3D11 export worker: " + text_of_error(child.error()));
  job.write_log_record(
      "d3d11-request", {{"destination", launch.destination.string()},
                        {"durationUs", launch.scene.duration_us},
                        {"fps", launch.fps},
                        {"height", launch.height},
                        {"quality", launch.quality},
                        {"sequenceId", launch.sequence_id},
                        {"width", launch.width}});

  // Made right after the spawn, as its clock starts here and the frame rate and time left are
  // measured from it.
  WorkerProgressPolicy policy(app, job, launch);
  const MediaProcessOutcome outcome = supervise_media_process(job, std::move(child).value(), launch.inactivity, policy);
  // Cancelling is checked before the exit result, so a worker that stopped for that reason is not
  // reported as failed.
  if (job.cancel_requested.load()) {
    remove_quietly(launch.video_only);
    return launch_error("cancelled");
  }
  // Must come before the std::get below, which throws if the outcome holds a wait failure instead
  // of an exit code.
  if (const auto* failure = std::get_if<MediaWaitFailure>(&outcome.exit))
    return launch_error("wait for isolated D3D11 worker: " + failure->message);
  // Exit code 0 is not enough: a worker that ends well but leaves no video file has failed too.
  if (std::get<std::int32_t>(outcome.exit) != 0 || !regular_file(launch.video_only)) {
    if (outcome.stalled) return launch_error("isolated D3D11 export worker stalled without progress");
    return worker_failure(launch, "isolated D3D11 export worker failed: " +
                                      first_characters(trim_white(outcome.stderr_text), 1200));
  }
  return finish_render(app, job, launch, keep_scratch);
}

}  // namespace vexlo::nle::export_run
