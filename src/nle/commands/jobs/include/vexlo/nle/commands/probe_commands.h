#pragma once
// `nle_probe_asset`: one media file's probe record for the editor page.

#include "vexlo/commands/app.h"
#include "vexlo/commands/table.h"

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::nle::editor_commands {

void register_nle_probe_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states);

}  // namespace vexlo::nle::editor_commands
