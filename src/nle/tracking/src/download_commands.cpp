// nle_download_tracking_model.
#include "tracking_command_parts.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/nle/tracking/model_download.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::tracking {

using vexlo::jobs::JobStates;
using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::serialize_job_progress;

namespace {

// A failure of download_tracking_model leaves through the macro unchanged, so the page gets that
// error and no job; on success the reply is the job's progress record as JSON text.
Result<commands::Reply> download_model(commands::App& app, JobRegistry& state, update_safety::UpdateSafety& safety,
                                       const std::string& model_id) {
  VX_ASSIGN_OR_RETURN(JobProgress job, download_tracking_model(app, state, safety, model_id));
  return commands::Reply::json_text(serialize_job_progress(job));
}

}  // namespace

void register_nle_tracking_download_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states) {
  // Binding both states here is what lets download_model take a JobRegistry and an UpdateSafety;
  // modelId is the single argument named for the page.
  auto rows = table.with(safety_states, job_states);
  rows.add("nle_download_tracking_model", commands::Mode::Blocking, commands::args("modelId"), &download_model)
      .join_prefix(kTrackingWorkerPrefix);
}

}  // namespace vexlo::nle::tracking
