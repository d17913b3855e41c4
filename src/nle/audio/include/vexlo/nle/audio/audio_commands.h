#pragma once
#include "vexlo/commands/table.h"

namespace vexlo::nle {

// nle_sync_audio, nle_audio_envelope and the sound library commands.
void register_nle_audio_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
