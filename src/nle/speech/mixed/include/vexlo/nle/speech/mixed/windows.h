#pragma once
// A mixed-language transcription works on one range of at most ten minutes,
// cut into 25-second windows; each window is recognised from an excerpt with
// 1.5 s of context on either side. Also the checks a transcription request
// makes before any job exists: its selected source range and its prompt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/nle/speech/mixed/mixed_error.h"

namespace vexlo::nle::speech::mixed {

inline constexpr std::uint64_t kWindowUs = 25'000'000;
inline constexpr std::uint64_t kContextUs = 1'500'000;
inline constexpr std::uint64_t kLongestRangeUs = 600'000'000;
inline constexpr std::uint64_t kSafeClockUs = std::uint64_t{1} << 53;

// Microseconds from the start of the transcribed range.
struct TranscriptionWindow {
  std::uint64_t index = 0;
  std::uint64_t startUs = 0;
  std::uint64_t endUs = 0;
  std::uint64_t paddedStartUs = 0;
  std::uint64_t paddedEndUs = 0;
  bool operator==(const TranscriptionWindow&) const = default;
};

// SPEECH_MIXED_RANGE_INVALID for a range of nothing or past ten minutes.
Result<std::vector<TranscriptionWindow>> build_mixed_transcription_windows(std::uint64_t duration_us);
Status plan_mixed_transcription_windows(std::uint64_t duration_us);

struct SourceRange {
  std::uint64_t startUs = 0;
  std::optional<std::uint64_t> durationUs;  // none: the whole source
};
// SPEECH_SOURCE_RANGE_INVALID for a start without a duration or a range
// past the safe clock.
Result<SourceRange> resolve_transcription_source_range(std::optional<std::uint64_t> source_start_us,
                                                       std::optional<std::uint64_t> source_duration_us);
// At most 1000 characters (code points) and no NUL, else SPEECH_PROMPT_INVALID.
Status validate_speech_prompt(std::string_view prompt);

// Where a window's progress stands, in microseconds of the range scaled by
// 0.95: FFmpeg's cut covers the first tenth of the window, recognition
// attempt n the third from 0.1 + 0.3n (a preparing stage at its start, else
// 0.3% per percent), clamped to the window's end.
double extraction_progress_us(const TranscriptionWindow& window, double out_time_us);
double recognition_progress_us(const TranscriptionWindow& window, std::uint32_t attempt, bool preparing, double percent);

// start + duration stays below 2^53 without wrapping.
bool range_below_safe_clock(std::uint64_t start_us, std::uint64_t duration_us);

}  // namespace vexlo::nle::speech::mixed
