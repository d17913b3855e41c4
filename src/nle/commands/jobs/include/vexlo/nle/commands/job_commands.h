#pragma once

// `nle_get_job` (the job's progress record) and `nle_cancel_job`.

namespace vexlo::nle {
struct JobStates;
}

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle {

void register_nle_jobs_commands(commands::CommandTable& table, JobStates& job_states);

}  // namespace vexlo::nle
