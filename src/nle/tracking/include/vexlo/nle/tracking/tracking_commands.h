#pragma once
// The editor's tracking commands: series list, load and store, the model
// catalogue, its files and their download, and person matte uploads.

#include "vexlo/commands/table.h"

namespace vexlo::nle {

void register_nle_tracking_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
