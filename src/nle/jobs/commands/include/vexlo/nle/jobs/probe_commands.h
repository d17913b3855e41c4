#pragma once
// `nle_probe_asset`: one media file's probe record for the editor page.

#include "vexlo/commands/app.h"
#include "vexlo/commands/table.h"

namespace vexlo::nle {

// The standalone-operation gate the probe holds while it runs (kept when
// another part of the program manages it already).
void manage_nle_probe_states(commands::App& app);
void register_nle_probe_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
