#pragma once

// The captions commands: the model list, download and deletion, caption
// generation, the import of caption files and the adoption of generated ones.

namespace vexlo::nle::captions {
struct CaptionStates;
}
namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::nle::packages {
struct NlePackagesStates;
}  // namespace vexlo::nle::packages
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::commands {
class CommandTable;
}
namespace vexlo::settings {
struct SettingsStates;
}

namespace vexlo::nle::captions {

using vexlo::jobs::JobStates;
using vexlo::nle::packages::NlePackagesStates;

void register_nle_captions_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states, NlePackagesStates& packages_states, CaptionStates& caption_states, settings::SettingsStates& settings_states);

}  // namespace vexlo::nle::captions
