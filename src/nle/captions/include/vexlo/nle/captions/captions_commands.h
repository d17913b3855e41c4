#pragma once
// The captions commands: the model list, download and deletion, caption
// generation, the import of caption files and the adoption of generated ones.

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle {

void register_nle_captions_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
