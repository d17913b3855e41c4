#pragma once
// The parent's side of the isolated export worker: the request file, the
// worker started as a copy of this program in its worker role, its progress
// read from the "out_time_us=" lines of its standard error ("worker_stage="
// lines are neither progress nor activity; "worker_error=" lines are kept
// for the failure text), the kill of a worker that stalls or is cancelled,
// then the finishing of its video-only render: sound muxed in, the result
// checked and published over the destination.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/export/run/export_routes.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/media_probe/output_verification.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::BackgroundJob;
using vexlo::media_probe::EncodedOutputExpectation;

inline constexpr std::string_view kCompositorBackend = "d3d11-surfaces";

// The mux of a launch that names none: refused with "mux D3D11 render: the
// isolated compositor is not part of this build".
Status unbuilt_render_mux(BackgroundJob& job, const std::filesystem::path& video_only, const std::filesystem::path& partial);

struct WorkerLaunch {
  json::Value document;
  std::string sequence_id;
  GpuScene scene;
  std::filesystem::path video_only;
  std::filesystem::path partial;
  std::filesystem::path destination;
  EncodedOutputExpectation expectation;
  std::uint32_t width = 0, height = 0, fps = 0;
  std::string quality;
  std::string program;  // empty: this program
  std::vector<std::string> leading_arguments;
  std::chrono::seconds inactivity{180};
  // Muxes the render and the timeline's sound into the partial output.
  std::function<Status(BackgroundJob&, const std::filesystem::path& video_only, const std::filesystem::path& partial)> mux =
      unbuilt_render_mux;
};

// The request's compact JSON: document, sequenceId, videoOutput, width,
// height, fps, quality, in that order.
Result<std::string> serialize_compositor_export_worker_request(const WorkerLaunch& launch);
// "<render with its extension replaced by d3d11-worker.json>".
std::filesystem::path compositor_worker_request_path(const std::filesystem::path& video_only);

// Success: the destination holds the verified export and the job is
// "completed". Otherwise the failure's text ("cancelled" for a cancel).
// `keep_scratch` is set when a finished export lies in the scratch folder.
Status launch_compositor_export_worker(const commands::App& app, BackgroundJob& job, const WorkerLaunch& launch,
                                  bool& keep_scratch);

}  // namespace vexlo::nle::export_run
