#pragma once
// Playing a short sound from memory through the desktop's sound server.

#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::platform {

// Plays a RIFF/WAVE image of integer PCM (8, 16, 24 or 32 bits) and returns
// when the sound has been played to its end. Fails without playing when the
// image is not such a file or no sound server answers.
Status play_wav_memory(std::string_view wav);

}  // namespace vexlo::platform
