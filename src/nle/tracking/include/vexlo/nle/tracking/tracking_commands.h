#pragma once
// The editor's tracking commands: series list, load and store, the model
// catalogue, its files and their download, and person matte uploads.

#include "vexlo/commands/table.h"

namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::nle::tracking {

using vexlo::jobs::JobStates;

void register_nle_tracking_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states);

}  // namespace vexlo::nle::tracking
