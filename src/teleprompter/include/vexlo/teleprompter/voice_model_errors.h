#pragma once
// The voice-model commands' own codes. Their messages stay the texts the
// pages have always shown; the store underneath keeps the model store's
// codes (vexlo/models/model_errors.h), and its operations the model
// packages' refusals (vexlo/models/model_package.h).

namespace vexlo::teleprompter {

// "Resolve Teleprompter Voice model directory: " + the folder resolver's text.
inline constexpr const char* kVoiceModelDirectory = "VOICE_MODEL_DIRECTORY";
// "Voice model update safety is unavailable".
inline constexpr const char* kVoiceModelSafetyUnavailable = "VOICE_MODEL_SAFETY_UNAVAILABLE";
// "Voice model update safety: " + the refusal.
inline constexpr const char* kVoiceModelSafetyRefused = "VOICE_MODEL_SAFETY_REFUSED";
// "Voice model task start: " + the refusal (the lease is abandoned).
inline constexpr const char* kVoiceModelTaskStart = "VOICE_MODEL_TASK_START";

}  // namespace vexlo::teleprompter
