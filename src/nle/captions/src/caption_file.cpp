/*
 * Turns SRT, WebVTT or JSON caption text into a JSON document of cues timed in microseconds. JSON
 * with a cues array is passed on as parsed; other text is normalized, cut into blocks at blank
 * lines, and the timing line of a block is read through read_caption_time. An unreadable time
 * fails the whole parse, while a block without a timing line, a positive length or text is
 * dropped. check_caption_cues is a separate, stricter test for a document that is already JSON.
 */
#include "vexlo/nle/captions/caption_file.h"

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "vexlo/core/decimal_text.h"
#include "vexlo/core/text.h"

namespace vexlo::nle::captions {
namespace {

Error caption_error(std::string message) { return make_error("NLE_CAPTION_FILE", std::move(message)); }

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Unicode white space (as trim_unicode_whitespace knows it) in UTF-8: the ASCII ones, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. Returns its byte
// length at `at`, 0 when none starts there.
std::size_t space_length(std::string_view s, std::size_t at) {
  // A byte past the end reads as 0, which matches no pattern below, so a sequence cut off by the
  // end of the text counts as no space.
  const auto b = [&](std::size_t i) { return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u; };
  if (is_space(b(0))) return 1;
  if (b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (b(0) == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;
  if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

// The first run of non-white characters, or the whole text when none.
std::string_view first_word(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && space_length(s, i) > 0) i += space_length(s, i);
  const std::size_t start = i;
  while (i < s.size() && space_length(s, i) == 0) ++i;
  if (start == i) return s;
  return s.substr(start, i - start);
}

// The parts are views into s, so s must outlive them. Empty parts are kept: "a::b" split by ":"
// gives "a", "" and "b", and an empty s gives one empty part. by must not be empty, or the search
// would never advance.
std::vector<std::string_view> split(std::string_view s, std::string_view by) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = s.find(by, at);
    if (next == std::string_view::npos) {
      parts.push_back(s.substr(at));
      return parts;
    }
    parts.push_back(s.substr(at, next - at));
    at = next + by.size();
  }
}

std::optional<double> read_seconds(std::string_view text) { return parse_decimal_text(text); }

std::string normalize_text(std::string_view text) {
  // The byte order mark has to go, or the WEBVTT test in parse_caption_file would not match at the
  // start.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the CR of a CR LF pair is dropped, so that blank lines become two LFs for the block
    // split; a lone CR stays in the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

std::optional<std::uint64_t> read_caption_time(std::string_view text) {
  std::string value(trim_unicode_whitespace(text));
  // SRT puts a comma before the fraction, WebVTT a dot.
  for (char& c : value)
    if (c == ',') c = '.';
  const std::vector<std::string_view> fields = split(value, ":");
  if (fields.size() != 2 && fields.size() != 3) return std::nullopt;
  const std::optional<double> seconds = read_seconds(fields.back());
  // Minutes are taken from the right, so mm:ss and hh:mm:ss share this path, and neither minutes
  // nor seconds are capped at 59. "00:01:02,500" gives 2.5 + 60 + 0 = 62.5 seconds, returned as
  // 62500000.
  const std::optional<std::uint64_t> minutes = parse_plus_decimal(fields[fields.size() - 2]);
  std::optional<std::uint64_t> hours = std::uint64_t{0};
  if (fields.size() == 3) hours = parse_plus_decimal(fields[0]);
  if (!seconds || !minutes || !hours) return std::nullopt;
  const double total = *seconds + (static_cast<double>(*minutes) * 60.0 + static_cast<double>(*hours) * 3600.0);
  if (!std::isfinite(total)) return std::nullopt;
  const double us = std::round(std::max(total, 0.0) * 1'000'000.0);
  // This constant is 2^64, the first double past the range. Casting a double that large to a
  // 64-bit integer is undefined behaviour, so the time saturates instead.
  if (us >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(us);
}

Result<json::Value> parse_caption_file(std::string_view text) {
  if (auto parsed = json::parse_value(text); parsed.ok() && parsed->is_object()) {
    auto cues = parsed->find("cues");
    if (cues != parsed->end() && cues->is_array()) return std::move(*parsed);
  }
  std::string body = normalize_text(text);
  std::string_view rest(body);
  if (rest.starts_with("WEBVTT")) {
    rest.remove_prefix(6);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) rest.remove_prefix(1);
  }
  json::Value cues = json::Value::array();
  const std::vector<std::string_view> blocks = split(rest, "\n\n");
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    std::string_view block = blocks[index];
    // The last block may still carry the closing newline, which split would turn into an extra
    // empty line of cue text.
    if (block.ends_with('\n')) block.remove_suffix(1);
    const std::vector<std::string_view> lines = split(block, "\n");
    // Lines above the timing, such as an SRT counter or a WebVTT cue name, are passed over.
    std::size_t timing = 0;
    while (timing < lines.size() && lines[timing].find("-->") == std::string_view::npos) ++timing;
    if (timing == lines.size()) continue;
    const std::vector<std::string_view> ends = split(lines[timing], "-->");
    if (ends.size() != 2) continue;
    // Errors count blocks from 1, the cue ids below from 0. Dropped blocks still count, so ids can
    // have gaps but do not repeat.
    const std::string number = std::to_string(index + 1);
    const std::optional<std::uint64_t> start = read_caption_time(ends[0]);
    if (!start) return caption_error("Invalid caption start at block " + number);
    // WebVTT allows settings after the end time: from "00:04.000 align:start" only "00:04.000" may
    // reach the time reader.
    const std::optional<std::uint64_t> end = read_caption_time(first_word(ends[1]));
    if (!end) return caption_error("Invalid caption end at block " + number);
    std::string cue_text;
    for (std::size_t i = timing + 1; i < lines.size(); ++i) {
      if (i > timing + 1) cue_text += '\n';
      cue_text += lines[i];
    }
    if (*end <= *start || cue_text.empty()) continue;
    cues.push_back(json::Value{
        {"id", "caption-" + std::to_string(index)}, {"startUs", *start}, {"endUs", *end}, {"text", cue_text}});
  }
  if (cues.empty()) return caption_error(kCaptionNoCues);
  return json::Value{{"language", "auto"}, {"cues", std::move(cues)}};
}

std::optional<std::uint64_t> caption_cue_time(const json::Value& cue, const char* key) {
  auto it = cue.find(key);
  if (it == cue.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // A value stored as signed is accepted when it is not negative; one stored as floating point is
  // refused even if it is whole.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

Status check_caption_cues(const json::Value& data) {
  // Doubles hold whole numbers exactly up to 2^53, so times below that survive a reader that keeps
  // numbers as doubles. Testing the end is enough, since the start must be smaller.
  constexpr std::uint64_t kTimeLimit = std::uint64_t{1} << 53;
  auto cues = data.is_object() ? data.find("cues") : data.end();
  if (!data.is_object() || cues == data.end() || !cues->is_array()) return caption_error("Caption cues are required");
  if (cues->empty() || cues->size() > kCaptionCueLimit) return caption_error("Invalid caption count");
  // The set holds views of the id strings inside data, not copies, which works because data does
  // not change during the check.
  std::unordered_set<std::string_view> ids;
  ids.reserve(cues->size());
  for (const auto& cue : *cues) {
    if (!cue.is_object()) return caption_error("Caption id is required");
    auto id = cue.find("id");
    if (id == cue.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
      return caption_error("Caption id is required");
    const auto start = caption_cue_time(cue, "startUs");
    if (!start) return caption_error("Invalid caption start");
    const auto end = caption_cue_time(cue, "endUs");
    if (!end) return caption_error("Invalid caption end");
    auto text = cue.find("text");
    if (text == cue.end() || !text->is_string()) return caption_error("Caption text is required");
    const std::string& words = text->get_ref<const std::string&>();
    const bool fresh = ids.insert(id->get_ref<const std::string&>()).second;
    if (*end >= kTimeLimit || *start >= *end || !fresh || words.size() > kCaptionTextLimit ||
        trim_unicode_whitespace(words).empty())
      return caption_error("Invalid caption cue");
  }
  return {};
}

}  // namespace vexlo::nle::captions
