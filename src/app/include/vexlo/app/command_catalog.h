#pragma once
// The program's whole command table. Each feature keeps its rows in its own
// `register_<feature>_commands(CommandTable&)`, next to the bodies; the
// catalog is the one place that calls all of them, so the application and
// the developer tool serve the same table.

#include "vexlo/commands/table.h"

namespace vexlo::app {

void register_all_commands(commands::CommandTable& table);

}  // namespace vexlo::app
