#pragma once
// The reels' sound commands: pause detection and sound clean-up.

#include "vexlo/commands/table.h"

namespace vexlo::nle::reels_audio {

void register_reels_audio_commands(commands::CommandTable& table);

}  // namespace vexlo::nle::reels_audio
