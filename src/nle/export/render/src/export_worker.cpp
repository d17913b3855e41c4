/*
 * Runs one compositor export from a request file and, separately, finds the first missing source
 * asset of a sequence. The worker reads, parses and resolves the request before it renders,
 * reporting stages along the way. A failure before rendering comes back under one error code with
 * the failed step in its message, while the render's own status is returned as it is.
 */
#include <atomic>

#include "vexlo/core/bounded_read.h"
#include "vexlo/nle/export/render/export_worker.h"

#include "vexlo/core/refusal_cause.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/export/plan/export_inputs.h"

namespace vexlo::nle::export_render {

namespace {
Error worker_error(std::string message) { return make_error("D3D11_EXPORT_WORKER", std::move(message)); }
}  // namespace

Status run_compositor_export_worker(const std::string& request_path) {
  enable_worker_stage_reporting();
  report_worker_stage("read-request");
  // Bounded: the request is the whole editor document, never this large.
  auto text = fs::read_file_bounded(request_path, kWorkerRequestLimit);
  if (!text.ok()) return worker_error("read D3D11 worker request: " + text.error().message);
  auto request = read_compositor_export_worker_request(*text);
  text = std::string();
  if (!request.ok()) return worker_error("parse D3D11 worker request: " + request.error().message);
  report_worker_stage("resolve-source");
  auto plan = resolve_compositor_export_plan(request->document, request->sequenceId);
  if (!plan.ok()) return worker_error("resolve D3D11 worker source: " + plan.error().message);
  // The plan is resolved by now, so the document is released before the render; only the request's
  // output settings are read from here on.
  request->document = json::Value();
  report_worker_stage("initialize-render " + std::to_string(request->width) + "x" + std::to_string(request->height) +
                      " fps=" + std::to_string(request->fps) + " quality=" + request->quality);
  const std::atomic<bool> cancel{false};
  // Holds a pointer to the local plan, which must therefore outlive the render call.
  CompositorRenderRequest render{&*plan, request->videoOutput, request->quality, request->width, request->height,
                            request->fps};
  Status rendered = render_compositor_export(render, cancel);
  report_worker_stage(std::string("render-returned success=") + (rendered.ok() ? "true" : "false"));
  return rendered;
}

std::optional<std::string> missing_source_asset(const json::Value& document, std::string_view sequence_id) {
  const json::Value* sequence = lenient_sequence(document, sequence_id);
  if (sequence == nullptr) return std::nullopt;
  for (const ListedTrack& track : lenient_listed_tracks(document, lenient_track_ids(*sequence))) {
    if (track.clips == nullptr) continue;
    for (const json::Value& clip : *track.clips) {
      const std::optional<std::string> asset_id = lenient_clip_asset_id(clip);
      if (!asset_id) continue;
      const Result<std::string> file = export_plan::resolve_export_asset_path(document, *asset_id);
      // Only a failure that names a missing asset counts. Other resolution failures are passed
      // over, so an empty result does not prove that every asset resolves.
      if (!file.ok() && !missing_asset_of(file.error()).empty()) return *asset_id;
    }
  }
  return std::nullopt;
}

}  // namespace vexlo::nle::export_render
