#pragma once
// The editor page's commands of these services: nle_probe_asset and
// nle_adopt_generated_captions.

#include "vexlo/commands/app.h"
#include "vexlo/commands/table.h"

namespace vexlo::nle {

// The standalone-operation gate the probe holds while it runs (kept when
// another part of the program manages it already).
void manage_nle_services_states(commands::App& app);
void register_nle_services_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
