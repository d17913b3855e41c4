/*
 * Reads a caption document into cues and transcript tokens, and checks word timings.
 * read_caption_document parses the JSON through the two read_json overloads; a cue's own word list
 * stays raw JSON until read_caption_word_timings is given the cue's bounds and word count.
 * Transcript entries are judged one at a time and bad ones skipped, while a cue's word list is
 * accepted or refused as a whole. Transcript times must be whole integers, but word-list times may
 * be fractions.
 */
#include "vexlo/nle/captions/caption_cues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexlo::nle::captions {
namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// A JSON integer within the signed 64-bit range; fractions, exponents and
// larger integers do not count.
std::optional<std::int64_t> whole_i64(const json::Node& n) {
  if (n.kind == json::Kind::Integer) return n.integer_value;
  if (n.kind == json::Kind::Unsigned && n.unsigned_value <= static_cast<std::uint64_t>(kI64Max)) {
    return static_cast<std::int64_t>(n.unsigned_value);
  }
  return std::nullopt;
}

// Any finite JSON number, rounded half away from zero and saturated.
std::optional<std::int64_t> rounded_i64(const json::Value& v) {
  // Unsigned values are tested first because is_number_integer is also true for them, and reading
  // a large one as signed would wrap.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kI64Max) ? kI64Max : static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (!v.is_number_float()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  const double r = std::round(d);
  // The literal becomes 2^63 as a double, one past the largest int64, so this catches every value
  // whose cast would be undefined.
  if (r >= 9223372036854775807.0) return kI64Max;
  if (r <= -9223372036854775808.0) return kI64Min;
  return static_cast<std::int64_t>(r);
}

struct CaptionDocumentRecord {
  std::vector<CaptionCue> cues;
  std::vector<CaptionWordTiming> tokens;
};

Status read_json(const json::Node& node, CaptionDocumentRecord& out) {
  return json::RecordReader("CaptionData")
      .defaulted("cues", out.cues)
      .field("reelsTranscript", json::Presence::Defaulted,
             [&out](const json::Node& n) {
               // A transcript that is not an object, or has no tokens, leaves the list empty
               // without failing the document.
               if (const json::Node* tokens = n.kind == json::Kind::Object ? n.find("tokens") : nullptr) {
                 out.tokens = transcript_word_timings(*tokens);
               }
               return Status();
             })
      .read(node);
}

}  // namespace

// The times are stored as read; their order and sign are checked when the cue is written.
Status read_json(const json::Node& node, CaptionCue& out) {
  return json::RecordReader("CaptionCue")
      .defaulted("id", out.id)
      .required("startUs", out.startUs)
      .required("endUs", out.endUs)
      .required("text", out.text)
      .defaulted("words", out.words)
      .read(node);
}

Result<CaptionData> read_caption_document(std::string_view text) {
  VX_ASSIGN_OR_RETURN(CaptionDocumentRecord record, json::read_text<CaptionDocumentRecord>(text));
  // Surplus cues are cut off and the first ones kept, whereas a token list over its limit is
  // dropped entirely.
  if (record.cues.size() > kMaxCaptionCues) record.cues.resize(kMaxCaptionCues);
  CaptionData data;
  data.cues = std::move(record.cues);
  data.transcriptTokens = std::move(record.tokens);
  return data;
}

std::optional<CaptionWordTiming> read_caption_word_timing(const json::Node& entry) {
  if (entry.kind != json::Kind::Object) return std::nullopt;
  const json::Node* text = entry.find("text");
  const json::Node* start = entry.find("startUs");
  const json::Node* end = entry.find("endUs");
  if (text == nullptr || text->kind != json::Kind::String || start == nullptr || end == nullptr) return std::nullopt;
  const std::optional<std::int64_t> s = whole_i64(*start);
  const std::optional<std::int64_t> e = whole_i64(*end);
  if (!s || !e) return std::nullopt;
  const json::Node* precision = entry.find("precision");
  CaptionWordTiming out;
  out.text = text->string_value;
  out.startUs = *s;
  out.endUs = *e;
  // A missing or different precision does not reject the entry; it only bars the token from timing
  // a cue's words.
  out.wordPrecise = precision != nullptr && precision->kind == json::Kind::String && precision->string_value == "word";
  return out;
}

// Converts to a node so that both overloads apply the same rules.
std::optional<CaptionWordTiming> read_caption_word_timing(const json::Value& entry) {
  return read_caption_word_timing(json::node_from_value(entry));
}

std::vector<CaptionWordTiming> transcript_word_timings(const json::Node& tokens) {
  std::vector<CaptionWordTiming> out;
  if (tokens.kind != json::Kind::Array || tokens.items.size() > kMaxTranscriptTokens) return out;
  out.reserve(tokens.items.size());
  for (const json::Node& entry : tokens.items) {
    if (std::optional<CaptionWordTiming> timing = read_caption_word_timing(entry)) out.push_back(std::move(*timing));
  }
  // The token lookup for a cue does a binary search on startUs and relies on this order. Tokens
  // with equal starts keep their document order.
  std::stable_sort(out.begin(), out.end(),
                   [](const CaptionWordTiming& a, const CaptionWordTiming& b) { return a.startUs < b.startUs; });
  return out;
}

std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> read_caption_word_timings(
    std::int64_t cue_start_us, std::int64_t cue_end_us, std::size_t word_count, const json::Value& words) {
  // The list is matched to the words by index alone, so a different count makes it unusable.
  if (word_count == 0 || !words.is_array() || words.size() != word_count) return std::nullopt;
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  out.reserve(word_count);
  std::int64_t previous_end = cue_start_us;
  for (const json::Value& entry : words) {
    if (!entry.is_object()) return std::nullopt;
    const auto s_it = entry.find("startUs");
    const auto e_it = entry.find("endUs");
    if (s_it == entry.end() || e_it == entry.end()) return std::nullopt;
    const std::optional<std::int64_t> s = rounded_i64(*s_it);
    const std::optional<std::int64_t> e = rounded_i64(*e_it);
    // Words must be in order, have a positive length and stay inside the cue; pauses are allowed.
    // In a cue of 0 to 1000, 0-400 and 450-900 pass, but a second start at 399 refuses the whole
    // list.
    if (!s || !e || *s < previous_end || *s >= *e || *e > cue_end_us) return std::nullopt;
    out.emplace_back(*s, *e);
    previous_end = *e;
  }
  return out;
}

}  // namespace vexlo::nle::captions
