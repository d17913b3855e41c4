#pragma once

// `nle_get_job` (the job's progress record) and `nle_cancel_job`.

namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs


namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle::editor_commands {

using vexlo::jobs::JobStates;

void register_nle_jobs_commands(commands::CommandTable& table, JobStates& job_states);

}  // namespace vexlo::nle::editor_commands
