#pragma once
// Codes of mixed-language recognition's own refusals, of the speech family.
// A recognition result that cannot be read as words is the words' own
// SPEECH_RESULT_INVALID; the job's other failures are the speech jobs' codes.

namespace vexlo::nle::speech::mixed {

inline constexpr const char* kMixedRangeInvalid = "SPEECH_MIXED_RANGE_INVALID";
inline constexpr const char* kSourceRangeInvalid = "SPEECH_SOURCE_RANGE_INVALID";
inline constexpr const char* kPromptInvalid = "SPEECH_PROMPT_INVALID";
inline constexpr const char* kMixedAudioInvalid = "SPEECH_MIXED_AUDIO_INVALID";
inline constexpr const char* kMixedAudioUnreadable = "SPEECH_MIXED_AUDIO_UNREADABLE";
inline constexpr const char* kMixedAudioTooLarge = "SPEECH_MIXED_AUDIO_TOO_LARGE";
inline constexpr const char* kMixedTimingConflict = "SPEECH_MIXED_TIMING_CONFLICT";

}  // namespace vexlo::nle::speech::mixed
