#pragma once
// One recognition attempt of one window as a transcript candidate: the words
// whose midpoint lies in the window's core, re-timed from the excerpt's clock
// to the range's, with their ids, timing precision, the joined text, the
// language and the measures the review flags rest on.

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vexlo/core/result.h"
#include "vexlo/nle/speech/mixed/windows.h"
#include "vexlo/nle/speech/mixed/mixed_transcript.h"

namespace vexlo::nle::speech::mixed {

// Words up to this far past the excerpt's end are clipped, not refused.
inline constexpr std::uint64_t kExcerptEndToleranceUs = 250'000;
inline constexpr std::uint64_t kLongestWordUs = 5'000'000;
inline constexpr std::size_t kLongestWordBytes = 16384;

// SPEECH_MIXED_AUDIO_INVALID for an activity ratio outside 0..1, else the
// words' SPEECH_RESULT_INVALID for a result that cannot be read or timed.
Result<MixedTranscriptCandidate> build_transcript_candidate(const nlohmann::json& raw, const TranscriptionWindow& window,
                                                            std::string_view candidate_id,
                                                            double audio_activity_ratio);

// A recheck agrees with the primary candidate when the joined texts are
// equal byte for byte, the word counts too, and each word's start and end
// lie within 250 ms of the primary's.
bool candidates_agree(const MixedTranscriptCandidate& primary, const MixedTranscriptCandidate& recheck);
// The two languages a doubtful window is recognised in again, in order.
std::array<std::string_view, 2> recheck_languages(std::string_view primary_language);

// Words lower-cased and split at white space; the larger of (a word equal to
// the next) and (a three-word run seen before), over the word count; 0 for
// three words or fewer.
double transcript_repetition_ratio(std::string_view text);

}  // namespace vexlo::nle::speech::mixed
