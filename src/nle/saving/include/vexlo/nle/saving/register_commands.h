#pragma once
// The editor's document update protocol, its package writes and the
// private recovery listing, as commands.

namespace vexlo::commands {
class App;
class CommandTable;
}

namespace vexlo::nle {

struct NleSavingServices;

// The window-bound owners and the document sessions, as managed states.
void manage_nle_saving_states(commands::App& app);
// The services of the protocol as the application's managed states hold them.
NleSavingServices nle_saving_services(commands::App& app);
void register_nle_saving_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
