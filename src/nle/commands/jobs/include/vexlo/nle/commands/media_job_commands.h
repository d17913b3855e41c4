#pragma once

// The editor's media job commands: `nle_analyze_asset` and
// `nle_get_asset_analysis` (thumbnails and waveforms), `nle_generate_proxy`.

namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle::editor_commands {

using vexlo::jobs::JobStates;

void register_nle_media_job_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states);
void register_nle_proxy_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states);

}  // namespace vexlo::nle::editor_commands
