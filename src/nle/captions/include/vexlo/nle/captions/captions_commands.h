#pragma once
// The captions commands: the model list, download and deletion, caption
// generation and the import of caption files.

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle {

void register_nle_captions_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
