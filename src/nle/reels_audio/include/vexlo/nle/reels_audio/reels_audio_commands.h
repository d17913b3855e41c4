#pragma once
// The reels' sound commands: pause detection and sound clean-up.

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

namespace vexlo::nle::reels_audio {

void register_reels_audio_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, vexlo::jobs::JobStates& job_states);

}  // namespace vexlo::nle::reels_audio
