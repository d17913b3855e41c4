#pragma once
// The reels' sound commands: pause detection and sound clean-up.

#include "vexlo/commands/table.h"

namespace vexlo::nle {
struct JobStates;
}
namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::nle::reels_audio {

void register_reels_audio_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::JobStates& job_states);

}  // namespace vexlo::nle::reels_audio
