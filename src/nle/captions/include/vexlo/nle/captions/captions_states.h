#pragma once
// What captions keep across commands: the speech runtimes' stand-in.

#include "vexlo/commands/state_member.h"

namespace vexlo::nle::captions {

struct CaptionSpeechRuntimes;

struct CaptionStates {
  VEXLO_PROGRAM_STATE(CaptionStates, CaptionSpeechRuntimes, caption_speech_runtimes)
};

}  // namespace vexlo::nle::captions
