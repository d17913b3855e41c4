/*
 * Converts a raw Whisper result for a padded window into a candidate with tokens, text and
 * diagnostics. Word times are moved from the excerpt to the range, and a word is kept by the
 * window that holds its midpoint, so speech in the padding is left to the neighbour. Malformed
 * input fails the whole candidate instead of dropping the bad word. The file also decides when two
 * candidates agree and which languages to try after a primary reading.
 */
#include "vexlo/nle/speech/mixed/candidate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "vexlo/nle/speech/words/whisper_words.h"

namespace vexlo::nle::speech::mixed {
namespace {

using Json = nlohmann::json;

// The recogniser's special and timestamp tokens carry no probability of a word.
constexpr std::uint64_t kLastTextTokenId = 50256;

// Null when the key is absent or the value is not an object. The pointer refers into the object,
// which must outlive it.
const Json* at(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Accepts integers alone: a float such as 3.0 or a negative number gives nothing, and the cast
// cannot wrap.
std::optional<std::uint64_t> non_negative(const Json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

Error refused(const char* message) { return make_error(speech::words::kSpeechResultInvalid, message); }

// Averages over the raw result, so words in the padding count as well. Values 0.9 and 0.5 give
// 0.7. With no usable probability the result is empty, not zero, and the field is later left out
// of the JSON.
Result<std::optional<double>> probability_mean(const Json& raw) {
  const Json* segments = at(raw, "transcription");
  if (segments == nullptr || !segments->is_array()) return refused("Missing transcription");
  double sum = 0;
  std::size_t count = 0;
  for (const Json& segment : *segments) {
    const Json* tokens = at(segment, "tokens");
    if (tokens == nullptr || !tokens->is_array()) continue;
    for (const Json& token : *tokens) {
      if (auto id = non_negative(at(token, "id")); id && *id > kLastTextTokenId) continue;
      const Json* p = at(token, "p");
      if (p == nullptr) continue;
      if (!p->is_number()) return refused("Invalid native token probability");
      const double value = p->get<double>();
      // Written as a negation so that NaN, which fails both comparisons, is refused too.
      if (!(value >= 0.0 && value <= 1.0)) return refused("Invalid native token probability");
      sum += value;
      ++count;
    }
  }
  if (count == 0) return std::optional<double>();
  return std::optional<double>(sum / static_cast<double>(count));
}

}  // namespace

Result<MixedTranscriptCandidate> build_transcript_candidate(const Json& raw, const TranscriptionWindow& w,
                                                            std::string_view candidate_id, double activity) {
  if (!std::isfinite(activity) || activity < 0.0 || activity > 1.0)
    return make_error(kMixedAudioInvalid, "Invalid audio activity evidence");
  VX_ASSIGN_OR_RETURN(const Json parsed, speech::words::parse_whisper_transcription(raw));
  MixedTranscriptCandidate c;
  c.id = std::string(candidate_id);
  const Json* language = at(parsed, "language");
  c.language = language != nullptr && language->is_string() ? language->get<std::string>() : "auto";
  const Json* words = at(parsed, "tokens");
  if (words == nullptr || !words->is_array()) return refused("Missing native words");
  const std::uint64_t excerpt = w.paddedEndUs - w.paddedStartUs;
  // Saturates at the largest value, because a wrapped sum would refuse valid ends.
  const std::uint64_t tolerated =
      excerpt > std::numeric_limits<std::uint64_t>::max() - kExcerptEndToleranceUs ? std::numeric_limits<std::uint64_t>::max()
                                                                                  : excerpt + kExcerptEndToleranceUs;
  // Gives ids such as "window-3:primary:" plus the native id. The native ids may start again in
  // each window, while check_token_timing demands unique ones across the job.
  const std::string id_prefix = "window-" + std::to_string(w.index) + ":" + c.id + ":";
  std::uint64_t covered = 0;
  for (const Json& word : *words) {
    auto start = non_negative(at(word, "startUs"));
    if (!start) return refused("Invalid native start");
    auto end = non_negative(at(word, "endUs"));
    if (!end) return refused("Invalid native end");
    // A start must lie inside the excerpt, but an end may overrun it by the tolerance and is
    // clipped below.
    if (*start >= excerpt || *end > tolerated) return refused("Whisper timing exceeds the extracted audio");
    const Json* text = at(word, "text");
    if (text == nullptr || !text->is_string()) return refused("Missing native text");
    const std::string& t = text->get_ref<const std::string&>();
    if (t.size() > kLongestWordBytes || t.find('\0') != std::string::npos) return refused("Invalid native text");
    const std::uint64_t s = w.paddedStartUs + *start;
    const std::uint64_t clipped_end = std::min(*end, excerpt);
    // A word whose clipped end precedes its start has no length; its midpoint is its start.
    const std::uint64_t mid = s + (clipped_end > *start ? (clipped_end - *start) / 2 : 0);
    // Start inclusive, end exclusive, so a midpoint on the border of two adjoining windows belongs
    // to the later one. Example: padded start 28,000,000, window start 30,000,000, word 1,500,000
    // to 2,700,000. The word starts at 29,500,000, its midpoint is 30,100,000 and it is kept, cut
    // to 30,000,000 to 30,700,000.
    if (mid < w.startUs || mid >= w.endUs) continue;
    MixedTranscriptToken token;
    token.startUs = std::max(s, w.startUs);
    token.endUs = std::min(w.paddedStartUs + clipped_end, w.endUs);
    const Json* precision = at(word, "precision");
    // Word precision survives only if the recogniser claimed it, neither end was cut and the
    // length is plausible. The word in the example above lost its first half second, so it becomes
    // a segment.
    const bool word_timed = precision != nullptr && precision->is_string() && precision->get_ref<const std::string&>() == "word" &&
                            *end <= excerpt && w.paddedStartUs + clipped_end <= w.endUs && s >= w.startUs &&
                            token.endUs >= token.startUs && token.endUs - token.startUs <= kLongestWordUs;
    token.precision = word_timed ? TokenPrecision::Word : TokenPrecision::Segment;
    const Json* id = at(word, "id");
    if (id == nullptr || !id->is_string()) return refused("Missing native id");
    token.id = id_prefix + id->get<std::string>();
    token.text = t;
    token.language = c.language;
    // The guard keeps the unsigned subtraction from wrapping when clipping left no length.
    if (token.endUs > token.startUs) covered += token.endUs - token.startUs;
    c.tokens.push_back(std::move(token));
  }
  VX_ASSIGN_OR_RETURN(c.diagnostics.tokenProbabilityMean, probability_mean(raw));
  for (std::size_t i = 0; i < c.tokens.size(); ++i) c.text += (i ? " " : "") + c.tokens[i].text;
  c.diagnostics.audioActivityRatio = activity;
  // Divides the summed token lengths by the window without padding: 15 s of words in a 30 s window
  // give 0.5.
  c.diagnostics.textCoverageRatio = static_cast<double>(covered) / static_cast<double>(w.endUs - w.startUs);
  c.diagnostics.repeatRatio = transcript_repetition_ratio(c.text);
  return c;
}

// The text must match exactly, while starts and ends may each differ by up to 250,000 us, limit
// included. The language is not compared, so the same words heard in another language still agree.
bool candidates_agree(const MixedTranscriptCandidate& a, const MixedTranscriptCandidate& b) {
  constexpr std::uint64_t kTolerance = 250'000;
  if (a.text != b.text || a.tokens.size() != b.tokens.size()) return false;
  // Subtracts the smaller from the larger, since unsigned values would wrap the other way.
  const auto near = [](std::uint64_t x, std::uint64_t y) { return (x > y ? x - y : y - x) <= kTolerance; };
  for (std::size_t i = 0; i < a.tokens.size(); ++i)
    if (!near(a.tokens[i].startUs, b.tokens[i].startUs) || !near(a.tokens[i].endUs, b.tokens[i].endUs)) return false;
  return true;
}

// The order is that of the attempts, and the primary's own language is left out. Any other value,
// "auto" included, falls to the last pair.
std::array<std::string_view, 2> recheck_languages(std::string_view primary) {
  if (primary == "ru") return {"uk", "en"};
  if (primary == "uk") return {"ru", "en"};
  if (primary == "en") return {"ru", "uk"};
  return {"ru", "en"};
}

}  // namespace vexlo::nle::speech::mixed
