#pragma once

// `nle_open_workspace`, `nle_close_workspace`, `nle_choose_project_path` and
// `get_latest_nle_project_path`.

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::nle::saving {
struct NleSavingStates;
}  // namespace vexlo::nle::saving
namespace vexlo::nle::workspace {
struct NleWorkspaceStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}
namespace vexlo::settings {
struct SettingsStates;
}

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle::workspace {

using vexlo::nle::saving::NleSavingStates;

void register_nle_workspace_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, NleWorkspaceStates& workspace_states);

}  // namespace vexlo::nle::workspace
