#pragma once
// The commands of the settings side: the document, the clipboard, the
// interface language and theme, shortcut recording and the usage counts.

#include "vexlo/commands/table.h"

namespace vexlo::settings {
struct SettingsStates;
}

namespace vexlo::settings {

void register_settings_commands(commands::CommandTable& table, SettingsStates& settings_states);

}  // namespace vexlo::settings
