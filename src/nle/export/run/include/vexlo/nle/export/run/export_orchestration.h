#pragma once
// From an admitted export request to a running export job: request checks,
// the destination and its lease, free space, the scratch folder, the route
// (compatible MP4 or GIF, GIF with GPU composition, the isolated worker,
// FFmpeg's Vulkan path), the job's registration and its thread. Runs on the
// thread of the start command; nothing here encodes.

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/export/run/export_dispatch.h"
#include "vexlo/nle/export/run/export_request.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/jobs/job_registry.h"

namespace vexlo::nle::export_run {
struct ExportStates;
}
namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs


namespace vexlo::nle::export_run {

using vexlo::jobs::JobStates;
using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;

// On success the record has moved into the job's thread; otherwise it is
// still in the slot.
Result<JobProgress> orchestrate_nle_export(const commands::App& app, JobStates& job_states, ExportStates& export_states, NleExportRequest request,
                                              ExportDispatchSlot& slot);

// The orchestration, then the clean-up of a record no thread took.
Result<JobProgress> run_export_job(const commands::App& app, JobStates& job_states, ExportStates& export_states, ExportDispatch dispatch, NleExportRequest request);

// The start command's body: job admission, the operation lease, the run.
Result<JobProgress> start_nle_export(const commands::App& app, JobStates& job_states, ExportStates& export_states, JobRegistry& state,
                                        const update_safety::UpdateSafety& safety, NleExportRequest request);

// Bytes the user may still write on the volume of `folder`.
Result<std::uint64_t> query_free_disk_space(const std::string& folder);

}  // namespace vexlo::nle::export_run
