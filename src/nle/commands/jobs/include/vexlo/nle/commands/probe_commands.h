#pragma once
// `nle_probe_asset`: one media file's probe record for the editor page.

#include "vexlo/commands/app.h"
#include "vexlo/commands/table.h"

namespace vexlo::nle {

void register_nle_probe_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
