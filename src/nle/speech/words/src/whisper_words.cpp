/*
 * Checks a recognition result and turns it into a transcript with times in microseconds.
 * parse_whisper_transcription first reads the speech intervals, if the result names a timing
 * policy, and holds segments and tokens against them. Then word_path tries to build timed words
 * from each segment's tokens; where it gives up, the segment goes out whole with its own span.
 * Malformed segments or coverage refuse the entire result, while unusable tokens alone, without a
 * timing policy, only cost precision.
 */
#include "vexlo/nle/speech/words/whisper_words.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "unicode_space.h"

namespace vexlo::nle::speech::words {
namespace {

using Json = nlohmann::json;
using Intervals = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Tokens with an id at or above the chosen limit are skipped, both when checking times and when
// building words.
constexpr std::uint64_t kEotMultilingual = 50257;
constexpr std::uint64_t kEotEnglish = 50256;

// A JSON integer written without fraction or exponent and not negative.
std::optional<std::uint64_t> non_negative(const Json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // A value built in code from a signed integer is stored as signed even when positive, so both
  // kinds are accepted. A number such as 1.0 is a float and gives nothing.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

Error refused(const char* message) { return make_error(kSpeechResultInvalid, message); }

// Returns a pointer into the caller's JSON, or null for a non-object or a missing key. Lookups can
// be chained because non_negative takes null as no value.
const Json* at(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json* offset(const Json& item, const char* bound) {
  const Json* offsets = at(item, "offsets");
  return offsets == nullptr ? nullptr : at(*offsets, bound);
}

const std::string* text_of(const Json& item) {
  const Json* t = at(item, "text");
  return t != nullptr && t->is_string() ? &t->get_ref<const std::string&>() : nullptr;
}

bool blank(std::string_view text) { return trim_unicode_space(text).empty(); }

bool has_inner_space(std::string_view trimmed) {
  for (std::size_t i = 0; i < trimmed.size();)
    if (is_unicode_space(decode_utf8(trimmed, i))) return true;
  return false;
}

bool in_punctuation_set(char32_t c) {
  switch (c) {
    case U',': case U'.': case U'!': case U'?': case U':': case U';':
    case 0x2026: case 0x3002: case 0xFF01: case 0xFF1F: case 0x060C: case 0x061B:
      return true;
    default:
      return false;
  }
}

Result<Intervals> read_coverage(const Json& result) {
  const Json* segments = at(result, "speechSegments");
  if (segments == nullptr || !segments->is_array()) return refused("Missing source speech coverage");
  if (segments->size() > kMaxSpeechIntervals) return refused("Too many speech intervals");
  Intervals out;
  std::uint64_t previous_to = 0;
  for (const Json& s : *segments) {
    auto from = non_negative(at(s, "from"));
    auto to = non_negative(at(s, "to"));
    if (!from || !to) return refused("Invalid speech coverage");
    // Keeps the intervals sorted and free of overlap, which the binary search in
    // speech_coverage_covers needs. Touching ones pass: 0-500 then 500-900 is accepted, 0-500 then
    // 400-900 is refused.
    if (*from < previous_to || *from >= *to || *to > kLatestTimeMs) return refused("Invalid speech coverage range");
    previous_to = *to;
    out.emplace_back(*from, *to);
  }
  return out;
}

Status check_mapped(const Json& transcription, const Intervals& coverage, std::uint64_t eot) {
  for (const Json& segment : transcription) {
    const std::string* text = text_of(segment);
    if (text != nullptr && blank(*text)) continue;
    auto from = non_negative(offset(segment, "from"));
    if (!from) return refused("Invalid mapped segment start");
    auto to = non_negative(offset(segment, "to"));
    if (!to) return refused("Invalid mapped segment end");
    // Start and end are looked up separately, so a segment may span a pause: with speech at 0-1000
    // and 2000-3000, 500-2500 passes. The start gets no tolerance; the end may lie up to 10 ms
    // past its interval.
    if (!(*from < *to) || !speech_coverage_covers(coverage, *from, *from, 0) ||
        !speech_coverage_covers(coverage, *to, *to, kEndToleranceMs))
      return refused("Mapped speech segment is outside source speech coverage");
    const Json* tokens = at(segment, "tokens");
    if (tokens == nullptr || !tokens->is_array()) return refused("Missing mapped speech tokens");
    std::uint64_t previous_start = 0;
    for (const Json& token : *tokens) {
      auto id = non_negative(at(token, "id"));
      if (!id) return refused("Invalid speech token");
      if (*id >= eot) continue;
      const std::string* token_text = text_of(token);
      if (token_text != nullptr && blank(*token_text)) continue;
      auto t_from = non_negative(offset(token, "from"));
      if (!t_from) return refused("Invalid mapped token start");
      auto t_to = non_negative(offset(token, "to"));
      if (!t_to) return refused("Invalid mapped token end");
      // A token, unlike a segment, must fit in one interval: with speech at 0-1000, 900-1010
      // passes and 900-1011 is refused. Starts may not go backwards within the segment, though
      // tokens may overlap.
      if (*t_from < previous_start || *t_to < *t_from ||
          !speech_coverage_covers(coverage, *t_from, *t_to, kEndToleranceMs))
        return refused("Mapped speech token is outside source speech coverage");
      previous_start = *t_from;
    }
  }
  return {};
}

// A word being assembled, with times in milliseconds.
struct WorkWord {
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // A token with more than punctuation had its end cut back to the segment's end, so the word's
  // end is not its own.
  bool doubtful = false;
  // Decides the label in the transcript: "word" if true, "segment" if false. Any merge with a
  // neighbour clears it.
  bool precise = false;
};

// The segment's words from its tokens, or nothing when they cannot be trusted.
std::optional<std::vector<WorkWord>> word_path(const Json& segment, const std::string& segment_text,
                                               std::uint64_t seg_from, std::uint64_t seg_to, std::uint64_t eot) {
  const Json* tokens = at(segment, "tokens");
  if (tokens == nullptr || !tokens->is_array()) return std::nullopt;
  std::vector<WorkWord> work;
  for (const Json& token : *tokens) {
    auto id = non_negative(at(token, "id"));
    if (!id) return std::nullopt;
    if (*id >= eot) continue;
    const std::string* raw = text_of(token);
    // U+FFFD in a token means that part of a character was lost, so the word's text cannot be
    // rebuilt.
    if (raw == nullptr || raw->find("\xEF\xBF\xBD") != std::string::npos) return std::nullopt;
    const std::string_view trimmed = trim_unicode_space(*raw);
    if (trimmed.empty()) continue;
    // White space inside a token would put several words under one pair of times.
    if (has_inner_space(trimmed)) return std::nullopt;
    auto from = non_negative(offset(token, "from"));
    auto to = non_negative(offset(token, "to"));
    if (!from || !to) return std::nullopt;
    bool doubtful = false;
    std::uint64_t t_to = *to;
    // Forgives an end slightly past the segment: in one ending at 2000, a token at 1900-2008 is
    // cut to 2000, while one ending at 2011 is left alone and fails the range check below. Cutting
    // a lone "." does not make the word doubtful.
    if (t_to <= seg_to + kEndToleranceMs && *from <= seg_to && seg_to < t_to) {
      t_to = seg_to;
      doubtful = has_non_punctuation(trimmed);
    }
    if (!(seg_from <= *from && *from <= t_to && t_to <= seg_to)) return std::nullopt;
    std::size_t first = 0;
    // Leading white space starts a new word and its absence continues the last one: " hel", "lo",
    // " you" become "hello" and "you".
    const bool leading_space = !raw->empty() && is_unicode_space(decode_utf8(*raw, first));
    if (work.empty() || leading_space) {
      work.push_back({std::string(trimmed), *from, t_to, doubtful});
    } else {
      WorkWord& last = work.back();
      last.text += *raw;
      last.start = std::min(last.start, *from);
      last.end = std::max(last.end, t_to);
      last.doubtful = last.doubtful || doubtful;
    }
  }
  if (work.empty()) return std::nullopt;
  std::string joined;
  for (const auto& w : work) joined += (joined.empty() ? "" : " ") + w.text;
  // The words must spell the segment's text apart from spacing; otherwise tokens are missing or
  // differ, and the whole segment is used instead.
  if (collapse_whitespace(joined) != collapse_whitespace(segment_text)) return std::nullopt;
  std::vector<WorkWord> final_words;
  for (WorkWord w : work) {
    w.precise = !w.doubtful && w.end > w.start;
    // Joins w with earlier words until the one before it has a positive length and ends no later
    // than w starts. 0-500 and 400-900 become one word at 0-900. It has to be a loop, because a
    // merge can move the start back over yet another word.
    while (!final_words.empty()) {
      const WorkWord& last = final_words.back();
      if (last.end <= w.start && last.end > last.start) break;
      WorkWord merged = final_words.back();
      final_words.pop_back();
      w.text = merged.text + " " + w.text;
      w.start = std::min(merged.start, w.start);
      w.end = std::max(merged.end, w.end);
      w.precise = false;
    }
    final_words.push_back(std::move(w));
  }
  // A last word without length has no follower to absorb it, so it joins the one before: "the" at
  // 700-900 and "end" at 900-900 become "the end" at 700-900. If it is the only word, the segment
  // is used whole.
  if (final_words.back().end <= final_words.back().start) {
    WorkWord tail = final_words.back();
    final_words.pop_back();
    if (final_words.empty()) return std::nullopt;
    WorkWord& before = final_words.back();
    before.text += " " + tail.text;
    before.end = std::max(before.end, tail.end);
    before.precise = false;
  }
  for (const auto& w : final_words)
    if (w.end <= w.start) return std::nullopt;
  return final_words;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_space(decode_utf8(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    // Moves only past characters that are not white space, so inner spaces stay and trailing ones
    // fall off. The result is a view into `text` and lives no longer than its storage.
    if (!is_unicode_space(decode_utf8(text, i))) end = i;
  }
  return text.substr(begin, end - begin);
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  // npos means that no piece is open, so a run of spaces adds nothing: "  a \t b " gives "a b".
  std::size_t piece_start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at_char = i;
    const bool space = is_unicode_space(decode_utf8(text, i));
    if (!space && piece_start == std::string_view::npos) piece_start = at_char;
    if (space && piece_start != std::string_view::npos) {
      out += (out.empty() ? "" : " ") + std::string(text.substr(piece_start, at_char - piece_start));
      piece_start = std::string_view::npos;
    }
  }
  if (piece_start != std::string_view::npos) out += (out.empty() ? "" : " ") + std::string(text.substr(piece_start));
  return out;
}

bool speech_coverage_covers(const Intervals& intervals, std::uint64_t a, std::uint64_t b, std::uint64_t tolerance) {
  // Finds the first interval that starts after `a`; the one before it is the last that starts at
  // or before `a`. If there is none, `a` precedes all speech and nothing covers it.
  auto it = std::upper_bound(intervals.begin(), intervals.end(), a,
                             [](std::uint64_t value, const auto& interval) { return value < interval.first; });
  if (it == intervals.begin()) return false;
  const std::uint64_t to = std::prev(it)->second;
  // Stops at the largest value, since a sum that wrapped round would give a tiny limit.
  const std::uint64_t limit = to > std::numeric_limits<std::uint64_t>::max() - tolerance
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : to + tolerance;
  return b <= limit;
}

bool has_non_punctuation(std::string_view text) {
  // Empty text gives false.
  for (std::size_t i = 0; i < text.size();)
    if (!in_punctuation_set(decode_utf8(text, i))) return true;
  return false;
}

Result<Json> parse_whisper_transcription(const Json& input) {
  const Json* transcription = at(input, "transcription");
  if (transcription == nullptr || !transcription->is_array()) return refused("Whisper transcription is missing");
  if (transcription->size() > kMaxWhisperSegments) return refused("Too many Whisper segments");
  const Json* result = at(input, "result");
  const Json* language = result == nullptr ? nullptr : at(*result, "language");
  const std::string lang = language != nullptr && language->is_string() ? language->get<std::string>() : "auto";
  const Json* model = at(input, "model");
  const Json* multilingual = model == nullptr ? nullptr : at(*model, "multilingual");
  // Only an explicit false selects the English limit; a missing or non-boolean value counts as
  // multilingual.
  const std::uint64_t eot =
      multilingual != nullptr && multilingual->is_boolean() && !multilingual->get<bool>() ? kEotEnglish : kEotMultilingual;
  std::optional<Intervals> coverage;
  // Without a policy no coverage is needed and the token checks in check_mapped are skipped. Any
  // policy other than this one refuses the result.
  if (const Json* policy = result == nullptr ? nullptr : at(*result, "timingPolicy")) {
    if (!policy->is_string() || policy->get_ref<const std::string&>() != "vad-source-v1")
      return refused("Unsupported speech timing policy");
    VX_ASSIGN_OR_RETURN(coverage, read_coverage(*result));
    VX_TRY(check_mapped(*transcription, *coverage, eot));
  }
  Json tokens = Json::array();
  std::uint64_t last_end = 0;
  for (std::size_t k = 0; k < transcription->size(); ++k) {
    const Json& segment = (*transcription)[k];
    const std::string* text = text_of(segment);
    if (text == nullptr) return refused("Invalid Whisper segment text");
    auto from = non_negative(offset(segment, "from"));
    auto to = non_negative(offset(segment, "to"));
    if (!from || !to) return refused("Invalid Whisper segment time");
    const std::string_view trimmed = trim_unicode_space(*text);
    // A blank segment adds nothing and does not move last_end, but its times must still be valid
    // integers. It keeps its place in the count, so a text after one blank segment is "segment-1".
    if (trimmed.empty()) continue;
    // Segments may touch but not overlap. The upper bound also keeps the multiplications by 1000
    // below from overflowing.
    if (*to > kLatestTimeMs || *from < last_end || *from >= *to) return refused("Invalid Whisper time range");
    last_end = *to;
    const std::string prefix = "segment-" + std::to_string(k);
    auto words = word_path(segment, *text, *from, *to, eot);
    if (!words) {
      // The segment stands in for its words: its trimmed text, its full span (1500 ms becomes
      // 1500000) and an id without a ":word-" part.
      tokens.push_back({{"id", prefix}, {"text", std::string(trimmed)}, {"precision", "segment"},
                        {"startUs", *from * 1000}, {"endUs", *to * 1000}});
    } else {
      for (std::size_t j = 0; j < words->size(); ++j) {
        const WorkWord& w = (*words)[j];
        tokens.push_back({{"id", prefix + ":word-" + std::to_string(j)}, {"text", w.text},
                          {"precision", w.precise ? "word" : "segment"}, {"startUs", w.start * 1000},
                          {"endUs", w.end * 1000}});
      }
    }
    if (tokens.size() > kMaxWhisperWords) return refused("Too many Whisper words");
  }
  Json out{{"version", 1}, {"language", lang}, {"timing", "whisper-token"}, {"tokens", std::move(tokens)}};
  // The policy and the intervals, now in microseconds, are passed on only if the result named the
  // policy.
  if (coverage) {
    Json segments = Json::array();
    for (const auto& [f, t] : *coverage) segments.push_back({{"startUs", f * 1000}, {"endUs", t * 1000}});
    out["timingPolicy"] = "vad-source-v1";
    out["speechSegments"] = std::move(segments);
  }
  return out;
}

}  // namespace vexlo::nle::speech::words
