/*
 * Checks that a recognition result does not reach past the audio it was made from. The result is
 * parsed first, then the end of every speech segment and every token is compared with the prepared
 * duration plus a tolerance for its kind. Speech segments may be absent, but a token array is
 * required.
 */
#include "vexlo/nle/speech/coverage.h"

#include <limits>
#include <optional>

#include "vexlo/core/error_text.h"
#include "vexlo/nle/speech/words/whisper_words.h"

namespace vexlo::nle::speech {
namespace {

// Stops at the maximum, because a wrapped sum would become a tiny limit and refuse valid results.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Whether `item` has a non-negative integer endUs of at most `limit`.
bool ends_by(const nlohmann::json& item, std::uint64_t limit) {
  if (!item.is_object()) return false;
  auto it = item.find("endUs");
  if (it == item.end()) return false;
  // Asked first because is_number_integer is true for unsigned values as well, and reading a very
  // large one as signed could turn it negative.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() <= limit;
  if (it->is_number_integer()) return it->get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(it->get<std::int64_t>()) <= limit;
  return false;
}

}  // namespace

Result<void> check_speech_coverage(const nlohmann::json& recognition,
                                   std::uint64_t prepared_duration_us) {
  auto parsed = speech::words::parse_whisper_transcription(recognition);
  if (!parsed) return speech_runtime_error(kInvalidResult, text_of_error(parsed.error()));
  const nlohmann::json& transcript = *parsed;
  if (auto segments = transcript.find("speechSegments"); segments != transcript.end() && segments->is_array()) {
    const std::uint64_t limit = saturating_add(prepared_duration_us, kSegmentEndToleranceUs);
    for (const auto& s : *segments)
      if (!ends_by(s, limit)) return speech_runtime_error(kInvalidResult, "Speech coverage exceeds prepared audio");
  }
  // Serves both a missing token array and a token that ends too late, so the caller sees one
  // message for either.
  const Error late = speech_runtime_error(kInvalidResult, "Speech timestamps exceed prepared audio");
  auto tokens = transcript.find("tokens");
  if (tokens == transcript.end() || !tokens->is_array()) return late;
  const std::uint64_t limit = saturating_add(prepared_duration_us, kTokenEndToleranceUs);
  for (const auto& t : *tokens)
    if (!ends_by(t, limit)) return late;
  return {};
}

}  // namespace vexlo::nle::speech
