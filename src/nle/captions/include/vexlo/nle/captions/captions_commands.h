#pragma once

// The captions commands: the model list, download and deletion, caption
// generation, the import of caption files and the adoption of generated ones.

namespace vexlo::nle {
struct CaptionStates;
}
namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::nle {
struct NlePackagesStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle {

using vexlo::jobs::JobStates;

void register_nle_captions_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states, NlePackagesStates& packages_states, CaptionStates& caption_states);

}  // namespace vexlo::nle
