#pragma once

// The editor's document update protocol, its package writes and the
// private recovery listing, as commands.

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::nle::saving {
struct NleSavingStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::commands {
class App;
class CommandTable;
}

namespace vexlo::nle::saving {

struct NleSavingServices;

// The window-bound owners and the document sessions, as managed states.
void manage_nle_saving_states(commands::App& app, NleSavingStates& saving_states);
// The services of the protocol as the application's managed states hold them.
NleSavingServices nle_saving_services(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states);
void register_nle_saving_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states);

}  // namespace vexlo::nle::saving
