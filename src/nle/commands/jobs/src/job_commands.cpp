/*
 * Lets the page read a job's progress or cancel it by id. Both handlers pass the id to the job
 * registry and turn a failure into a rejection.
 */
#include "vexlo/nle/commands/job_commands.h"

#include "vexlo/commands/table.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/job_states.h"

namespace vexlo::nle::editor_commands {

using vexlo::jobs::JobStates;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::serialize_job_progress;

namespace {

Result<commands::Reply> get_job(JobRegistry& state, const std::string& job_id) {
  auto progress = state.get_job(job_id);
  // Only the message goes into the rejection; the error's code is not passed on, so the page
  // cannot tell failures apart by code.
  if (!progress.ok()) return commands::rejection(progress.error().message);
  return commands::Reply::json_text(serialize_job_progress(progress.value()));
}

Status cancel_job(commands::App& app, JobRegistry& state, const std::string& job_id) {
  // Takes app as well, unlike the lookup above, because the registry's cancel call needs it.
  Status cancelled = state.cancel_job(app, job_id);
  if (!cancelled.ok()) return commands::rejection(cancelled.error().message);
  return {};
}

}  // namespace

void register_nle_jobs_commands(commands::CommandTable& table, JobStates& job_states) {
  auto rows = table.with(job_states);
  rows.add("nle_get_job", commands::Mode::Async, commands::args("jobId"), &get_job);
  rows.add("nle_cancel_job", commands::Mode::Async, commands::args("jobId"), &cancel_job);
}

}  // namespace vexlo::nle::editor_commands
