#pragma once
// The recogniser's decoding parameters, shared by initialize (which reports
// them) and recognize (which uses them).

#include <whisper.h>

namespace vexlo::speech_worker {

whisper_full_params default_decoding_params();

}  // namespace vexlo::speech_worker
