#pragma once
// A speech recognition result (the worker's answer to "recognize") as the
// native transcript: timed words, each marked "word" when its own token
// times hold or "segment" when it shares or widens a segment's span, the
// recognised language and, for results timed by voice-activity detection,
// the stretches of speech the times must stay within.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vexlo/core/result.h"

namespace vexlo::nle::speech::words {

inline constexpr std::size_t kMaxWhisperSegments = 250000;
inline constexpr std::size_t kMaxSpeechIntervals = 250000;
inline constexpr std::size_t kMaxWhisperWords = 250000;
// floor(2^53 / 1000): in microseconds every time stays below 2^53.
inline constexpr std::uint64_t kLatestTimeMs = 9007199254740ULL;
inline constexpr std::uint64_t kEndToleranceMs = 10;

// The code of every refusal of a recognition result as words, here and in
// the speech jobs that read the result further.
inline constexpr const char* kSpeechResultInvalid = "SPEECH_RESULT_INVALID";

// The native transcript, or the refusal (its message the English text).
Result<nlohmann::json> parse_whisper_transcription(const nlohmann::json& result);

// The pieces between white space joined by single spaces.
std::string collapse_whitespace(std::string_view text);
// The last interval starting at or before `a` ends at or after `b` - tolerance.
bool speech_coverage_covers(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& intervals, std::uint64_t a,
                            std::uint64_t b, std::uint64_t tolerance);
// Holds a character outside the punctuation that may close a word.
bool has_non_punctuation(std::string_view text);
// Unicode white space (the White_Space property) trimmed from both ends.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace vexlo::nle::speech::words
