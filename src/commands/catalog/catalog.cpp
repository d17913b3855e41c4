#include "vexlo/commands/catalog.h"

namespace vexlo::commands {

// A subsystem that lands adds one call here, declares its function in its
// own public header and links its library to vexlo_command_catalog:
//   register_settings_commands(table);
void register_all_commands(CommandTable& table) { (void)table; }

}  // namespace vexlo::commands
