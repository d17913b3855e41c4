/*
 * Runs one prepared export on its own thread, from the caller's hand-over to the removal of its
 * work files. spawn_export_job_thread moves the dispatch and payload to the thread, where
 * run_export_job_body takes the export slot, runs the payload's route and cleans up. The CPU and
 * Vulkan routes run the payload's ready commands, the compositor launches a worker, and the GIF
 * route renders a master before the palette pass. Work files go first, and the scratch folder
 * follows only once the job confirms its children.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/nle/export/run/export_jobs.h"

#include <unistd.h>

#include <cstdio>

#include "vexlo/nle/export/plan/export_helpers.h"
#include "vexlo/nle/export/run/worker_launch.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/job_thread.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/nle/recording_import/gif_worker.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::HeldInputs;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::read_job_completed;
using vexlo::jobs::start_job_thread;
using vexlo::jobs::update_nle_job_progress;
using vexlo::media_probe::build_media_tool_command;
using vexlo::media_probe::kFfmpeg;
using vexlo::nle::recording_import::GifWorkerRun;
using vexlo::nle::recording_import::render_gif_visual_master;
using vexlo::nle::export_plan::append_gif_palette_args;

namespace {

// A work file, or the empty folder of an export's font links.
void remove_quietly(const std::filesystem::path& path) {
  // The error_code overload does not throw, and a path that is already gone is no failure, so
  // several cleanup steps may name the same file.
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void report(const std::string& text) {
  runtime::record_native_stderr_line(text);
  runtime::write_stderr_line(text);
}

ExportRunResult run_compatible(const commands::App& app, ExportJobPayload& p) {
  // The attempts are moved out, so a payload can go through here only once; a GIF job leaves them
  // untouched until its GPU render has failed.
  return run_export_process(app, *p.job, std::move(p.attempts), p.partial, p.destination, p.expectation, p.probe,
                            p.environment.limits);
}

ExportRunResult run_compositor(const commands::App& app, ExportJobPayload& p) {
  BackgroundJob& job = *p.job;
  WorkerLaunch launch{p.document,  p.sequence_id, p.scene,  with_work_suffix(p.partial, "d3d11-video-only.mp4"),
                      p.partial,   p.destination, p.expectation, p.width, p.height, p.fps, p.quality,
                      p.environment.worker_program, p.environment.worker_leading_arguments,
                      p.environment.worker_inactivity};
  auto admission = p.environment.admission;
  // The callback reads p by reference, so it must not outlive the payload.
  launch.mux = [admission, &p](BackgroundJob& j, const std::filesystem::path& video, const std::filesystem::path& partial) {
    return admission->mux_render_audio(j, p.document, p.sequence_id, p.scene, video, partial);
  };
  bool keep_scratch = false;
  Status launched = launch_compositor_export_worker(app, job, launch, keep_scratch);
  // The picture without sound is only a step towards the partial, so it goes whatever the outcome,
  // success included.
  remove_quietly(launch.video_only);
  if (launched.ok()) return {};
  // A stop can show as the job's flag or only as the error text "cancelled"; either ends as a
  // cancellation, without the failure message that suggests a retry.
  if (job.cancel_requested.load() || text_of_error(launched.error()) == "cancelled") {
    remove_quietly(p.partial);
    update_nle_job_progress(app, job, kPhaseCancelled, 0, std::nullopt);
    return {};
  }
  // The launch sets keep_scratch: when it is true the partial stays, and the returned flag makes
  // run_export_job_body leave the scratch folder in place.
  if (!keep_scratch) remove_quietly(p.partial);
  // The worker's failure keeps what it names (a missing source's asset).
  Error failed = launched.error();
  failed.message = "Vaderaziz GPU export failed: " + text_of_error(launched.error()) +
                   ". Select Compatible to retry with the exact CPU compositor.";
  fail_nle_job(app, job, read_job_completed(job), failed);
  return {keep_scratch};
}

ExportRunResult run_gif_gpu(const commands::App& app, ExportJobPayload& p) {
  BackgroundJob& job = *p.job;
  // run_export_job_body builds this same name to delete the master, so the suffix must change in
  // both places. Because of that deletion the early returns below leave the file alone.
  const std::filesystem::path master = with_work_suffix(p.partial, "d3d11-gif-visual-master.mp4");
  GifWorkerRun run;
  run.document = p.document;
  run.sequence_id = p.sequence_id;
  run.export_duration_us = p.scene.duration_us;
  run.worker_segments = p.scene.part_count;
  run.master_path = master;
  run.width = p.width;
  run.height = p.height;
  run.fps = p.fps;
  run.program = p.environment.worker_program;
  run.leading_arguments = p.environment.worker_leading_arguments;
  run.inactivity = p.environment.worker_inactivity;
  Status rendered = render_gif_visual_master(app, job, run);
  // Cancellation is tested before the render's status, since a cancelled render may also report
  // failure and would then start the CPU fallback.
  if (job.cancel_requested.load()) {
    update_nle_job_progress(app, job, kPhaseCancelled, 0, std::nullopt);
    return {};
  }
  if (!rendered.ok()) {
    // The reason is stored before the fallback runs, so the job's progress tells why the CPU
    // attempts prepared with the payload are used.
    job.with_progress([&](JobProgress& progress) {
      progress.fallback_reason =
          "GPU composition unavailable (" + text_of_error(rendered.error()) + "); exact CPU composition used";
    });
    return run_compatible(app, p);
  }
  auto ffmpeg = build_media_tool_command(kFfmpeg);
  if (!ffmpeg.ok()) {
    update_nle_job_progress(app, job, kPhaseFailed, 0, text_of_error(ffmpeg.error()));
    return {};
  }
  Status built = append_gif_palette_args(ffmpeg->arguments, master.string(), std::to_string(p.fps) + "/1", p.quality,
                                         p.partial.string());
  if (!built.ok()) {
    update_nle_job_progress(app, job, kPhaseFailed, 0, text_of_error(built.error()));
    return {};
  }
  std::vector<ExportCandidate> single;
  single.push_back({"gif-gpu-compose-palette-" + p.quality, std::move(*ffmpeg)});
  return run_export_process(app, job, std::move(single), p.partial, p.destination, p.expectation, std::nullopt,
                            p.environment.limits);
}

ExportRunResult run_route(const commands::App& app, ExportJobPayload& p) {
  switch (p.route) {
    case ExportRoute::Compatible:
    case ExportRoute::Vulkan:
      return run_compatible(app, p);
    case ExportRoute::Compositor:
      return run_compositor(app, p);
    case ExportRoute::GifGpuCompose:
      return run_gif_gpu(app, p);
  }
  return {};
}

}  // namespace

void run_export_job_body(const commands::App& app, ExportJobPayload& p, ExportDispatch dispatch) {
  BackgroundJob& job = *p.job;
  ExportRunResult result;
  // The slot stays in scope for the whole if statement and ends before the cleanup below. Without
  // a slot no route runs, and there are only files to remove.
  if (auto slot = acquire_job_kind_slot(app, job, "export")) {
    result = run_route(app, p);
  } else {
    remove_quietly(p.partial);
  }
  for (const auto& file : p.work_files) remove_quietly(file);
  if (p.route == ExportRoute::GifGpuCompose) remove_quietly(with_work_suffix(p.partial, "d3d11-gif-visual-master.mp4"));

  if (!job.children_confirmed()) {
    report("NLE export cleanup is unconfirmed; update admission remains blocked");
    return;  // the record is dropped: its leases stay registered, abandoned
  }
  if (result.keep_scratch && dispatch.scratch_folder) {
    // The finished export lies there and nothing writes any more: the
    // folder stays, the leases end.
    report("NLE export kept its finished output in " + dispatch.scratch_folder->string());
    dispatch.scratch_folder.reset();
  }
  if (Status cleaned = clean_export_scratch(std::move(dispatch)); !cleaned.ok())
    report("NLE export cleanup requires recovery: " + text_of_error(cleaned.error()));
}

Status spawn_export_job_thread(const commands::App& app, ExportDispatchSlot& slot, ExportJobPayload payload) {
  if (!slot) return export_error(std::string(kExportAlreadyDispatched));
  // Caller and thread share the record, so the dispatch can be taken by the thread or handed back
  // when none started. Moving from the slot does not empty it; the reset is what marks the export
  // as dispatched.
  auto record = std::make_shared<ExportDispatchSlot>(std::move(slot));
  slot.reset();
  auto shared = std::make_shared<ExportJobPayload>(std::move(payload));
  std::shared_ptr<BackgroundJob> job = shared->job;
  // Only the address is captured, so app must outlive the export thread.
  const commands::App* handle = &app;
  Status started = start_job_thread(app, job, {}, [handle, shared, record](HeldInputs) {
    runtime::begin_diagnosed_thread("vexlo-nle-export");  // the export's own name in the log, not the jobs' one
    ExportDispatch dispatch = std::move(**record);
    record->reset();
    run_export_job_body(*handle, *shared, std::move(dispatch));
  });
  if (started.ok()) return {};
  // No thread ran: the record comes back for the caller's clean-up.
  slot = std::move(*record);
  return export_error("Start export worker: " + text_of_error(started.error()));
}

}  // namespace vexlo::nle::export_run
