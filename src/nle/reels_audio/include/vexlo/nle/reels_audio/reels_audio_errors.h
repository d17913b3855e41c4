#pragma once
// The codes of the reels' sound work. Each refusal carries the text the
// page shows as its message, under the code of the work it comes from.

#include <string>
#include <utility>

#include "vexlo/core/result.h"

namespace vexlo::nle::reels_audio {

inline constexpr const char* kSilenceErrorCode = "NLE_SILENCE";
inline constexpr const char* kEnhancementErrorCode = "NLE_AUDIO_ENHANCEMENT";

inline Error silence_error(std::string text) { return make_error(kSilenceErrorCode, std::move(text)); }
inline Error enhancement_error(std::string text) { return make_error(kEnhancementErrorCode, std::move(text)); }

}  // namespace vexlo::nle::reels_audio
