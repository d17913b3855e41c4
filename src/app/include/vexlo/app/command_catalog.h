#pragma once
// The program's whole command table. Each feature keeps its rows in its own
// `register_<feature>_commands(CommandTable&, records...)`, next to the
// bodies, and is handed the records of states they take; the catalog is the
// one place that calls all of them, so the application and the developer
// tool serve the same table.

#include "vexlo/commands/table.h"

namespace vexlo::app {

struct ProgramStates;

// `states` outlives the table and every call the table's rows take.
void register_all_commands(commands::CommandTable& table, ProgramStates& states);

}  // namespace vexlo::app
