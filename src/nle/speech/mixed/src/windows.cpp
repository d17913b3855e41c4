/*
 * Cuts a bounded duration into consecutive windows with extra context on both sides, maps work
 * inside a window to a position in microseconds, and validates source ranges and prompts. The two
 * progress functions share one mapping, in which extraction fills the first tenth of a window and
 * recognition attempts move on from there. All functions are stateless.
 */
#include "vexlo/nle/speech/mixed/windows.h"

#include <algorithm>

namespace vexlo::nle::speech::mixed {

Result<std::vector<TranscriptionWindow>> build_mixed_transcription_windows(std::uint64_t d) {
  if (d == 0 || d > kLongestRangeUs)
    return make_error(kMixedRangeInvalid, "Mixed transcription requires a bounded range of at most ten minutes");
  std::vector<TranscriptionWindow> out;
  // Rounds up, so a duration one microsecond over a full window gives two windows, the second 1 us
  // long.
  const std::uint64_t n = (d + kWindowUs - 1) / kWindowUs;
  for (std::uint64_t i = 0; i < n; ++i) {
    TranscriptionWindow w;
    w.index = i;
    w.startUs = i * kWindowUs;
    w.endUs = std::min(w.startUs + kWindowUs, d);
    // The core ranges touch without overlapping; only the padded ranges overlap. Near zero the
    // padding is cut, since the unsigned subtraction would wrap.
    w.paddedStartUs = w.startUs >= kContextUs ? w.startUs - kContextUs : 0;
    w.paddedEndUs = std::min(w.endUs + kContextUs, d);
    out.push_back(w);
  }
  return out;
}

Status plan_mixed_transcription_windows(std::uint64_t d) {
  VX_TRY(build_mixed_transcription_windows(d));
  return {};
}

namespace {
double window_position(const TranscriptionWindow& w, double fraction) {
  return 0.95 * (static_cast<double>(w.startUs) +
                 static_cast<double>(w.endUs - w.startUs) * std::clamp(fraction, 0.0, 1.0));
}
}  // namespace

double extraction_progress_us(const TranscriptionWindow& w, double out_time_us) {
  const double excerpt = static_cast<double>(w.paddedEndUs - w.paddedStartUs);
  return window_position(w, 0.1 * std::clamp(out_time_us / excerpt, 0.0, 1.0));
}

double recognition_progress_us(const TranscriptionWindow& w, std::uint32_t attempt, bool preparing, double percent) {
  // Attempt 0 covers 0.1 to 0.4 of the window and attempt 1 covers 0.4 to 0.7, since 100 percent
  // adds 0.3. Later attempts are clamped at the window's end.
  const double base = 0.1 + 0.3 * attempt;
  return window_position(w, preparing ? base : base + 0.003 * percent);
}

bool range_below_safe_clock(std::uint64_t start, std::uint64_t duration) {
  // The first test must come first: it keeps kSafeClockUs - start from wrapping.
  return start < kSafeClockUs && duration < kSafeClockUs - start;
}

Result<SourceRange> resolve_transcription_source_range(std::optional<std::uint64_t> start,
                                                       std::optional<std::uint64_t> duration) {
  if (!duration) {
    if (start) return make_error(kSourceRangeInvalid, "A selected source start requires a source duration");
    return SourceRange{};
  }
  const std::uint64_t s = start.value_or(0);
  if (*duration == 0 || !range_below_safe_clock(s, *duration))
    return make_error(kSourceRangeInvalid, "Invalid transcription source range");
  return SourceRange{s, *duration};
}

Status validate_speech_prompt(std::string_view prompt) {
  std::size_t characters = 0;
  // Counts the bytes that are not UTF-8 continuation bytes, so a two-byte letter counts once.
  for (unsigned char c : prompt) characters += (c & 0xC0) != 0x80;
  if (characters > 1000 || prompt.find('\0') != std::string_view::npos)
    return make_error(kPromptInvalid, "Recognition glossary must contain at most 1000 characters and no NUL");
  return {};
}

}  // namespace vexlo::nle::speech::mixed
