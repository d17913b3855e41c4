#pragma once
// The export job's own thread: it waits for the one place of the "export"
// pool, runs its route, removes its work files and then decides whether the
// scratch folder may be cleaned up and the leases completed, or whether both
// must stay because a child may still be alive.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/export/run/export_dispatch.h"
#include "vexlo/nle/export/run/export_process.h"
#include "vexlo/nle/export/run/export_routes.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/media_probe/output_verification.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::BackgroundJob;
using vexlo::media_probe::EncodedOutputExpectation;

enum class ExportRoute { Compatible, GifGpuCompose, Compositor, Vulkan };

struct ExportJobPayload {
  std::shared_ptr<BackgroundJob> job;
  ExportRoute route = ExportRoute::Compatible;
  std::vector<ExportCandidate> attempts;
  std::filesystem::path partial;
  std::filesystem::path destination;
  EncodedOutputExpectation expectation;
  std::optional<ProbeGeometry> probe;
  std::vector<std::filesystem::path> work_files;
  // The GPU routes.
  json::Value document;
  std::string sequence_id;
  GpuScene scene;
  std::string quality;
  std::uint32_t width = 0, height = 0, fps = 0;
  ExportEnvironment environment;
};

// Moves the record out of the slot into a thread running the route's body.
// When no thread can start, the job ends "failed" and the record goes back
// into the slot for the caller to clean up.
Status spawn_export_job_thread(const commands::App& app, ExportDispatchSlot& slot, ExportJobPayload payload);

// The body itself, run on the calling thread (the job thread).
void run_export_job_body(const commands::App& app, ExportJobPayload& payload, ExportDispatch dispatch);

}  // namespace vexlo::nle::export_run
