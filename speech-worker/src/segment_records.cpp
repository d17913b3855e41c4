/*
 * Converts the recogniser's output for one speech segment into JSON items with text, times and
 * tokens. build_segment_result reads everything through SegmentSource, shifts the times by the
 * segment's start and keeps them within its bounds. Tokens that each hold part of a UTF-8
 * character are joined before they become an entry. Times come in as units of 10 ms and go out
 * both as milliseconds and as SRT text.
 */
#include "vexlo/speech_worker/segment_records.h"

#include <algorithm>
#include <cstdio>

namespace vexlo::speech_worker {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// True when the text ends inside a UTF-8 sequence whose lead byte promises
// more bytes than follow it.
bool ends_incomplete(const std::string& text) {
  if (text.empty()) return false;
  // Steps back to the last lead byte and compares its promised length with what is there. E2 82
  // gives 0 + 3 > 2, so it is incomplete; E2 82 AC gives 3 > 3, so it is whole.
  std::size_t lead = text.size() - 1;
  while (lead > 0 && is_continuation(static_cast<unsigned char>(text[lead]))) --lead;
  const auto c = static_cast<unsigned char>(text[lead]);
  // ASCII and stray continuation bytes keep length 1 and count as complete, so they do not pull in
  // further tokens.
  std::size_t length = 1;
  if ((c & 0xE0) == 0xC0) {
    length = 2;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4;
  }
  return lead + length > text.size();
}

}  // namespace

// For t = 360123, ms is 3601230, which gives 1 hour, 60 - 60 = 0 minutes, 3601 - 3600 = 1 second
// and 230 ms: "01:00:01,230".
std::string format_srt_time(std::int64_t t) {
  const long long ms = static_cast<long long>(t) * 10;
  const long long hours = ms / 3600000;
  const long long minutes = ms / 60000 - hours * 60;
  const long long seconds = ms / 1000 - (ms / 60000) * 60;
  const long long millis = ms - (ms / 1000) * 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", hours, minutes, seconds, millis);
  return text;
}

void set_offsets_and_timestamps(nlohmann::json& object, std::int64_t a, std::int64_t b) {
  object["offsets"] = {{"from", a * 10}, {"to", b * 10}};
  object["timestamps"] = {{"from", format_srt_time(a)}, {"to", format_srt_time(b)}};
}

// M and B are the segment's start and end on the recording's time line. B must be greater than M,
// which clip_speech_segment ensures for handle_recognize.
std::pair<std::string, nlohmann::json> build_segment_result(const SegmentSource& source,
                                                            std::int64_t M, std::int64_t B) {
  const auto clamp = [M, B](std::int64_t x) { return std::clamp(x, M, B); };
  nlohmann::json items = nlohmann::json::array();
  const int n_segments = source.n_segments();
  for (int s = 0; s < n_segments; ++s) {
    nlohmann::json item;
    item["text"] = source.segment_text(s);
    set_offsets_and_timestamps(item, clamp(M + source.segment_t0(s)), clamp(M + source.segment_t1(s)));

    nlohmann::json tokens = nlohmann::json::array();
    const int n_tokens = source.n_tokens(s);
    int k = 0;
    while (k < n_tokens) {
      const TokenData first = source.token_data(s, k);
      std::string text = source.token_text(first.id);
      std::int64_t t1 = first.t1;
      ++k;
      // A character the tokenizer split over several tokens becomes one entry.
      while (k < n_tokens && ends_incomplete(text)) {
        const TokenData next = source.token_data(s, k);
        text += source.token_text(next.id);
        // A negative time means none is known, so the last known end is kept.
        if (next.t1 >= 0) t1 = next.t1;
        ++k;
      }
      nlohmann::json entry;
      entry["text"] = std::move(text);
      // A joined entry keeps the id, probability and t_dtw of its first token.
      entry["id"] = first.id;
      entry["p"] = first.p;
      entry["t_dtw"] = first.t_dtw;
      if (first.t0 >= 0 && t1 >= 0) {
        // Keeps each timed entry at least one unit long and inside the segment. With M = 500, B =
        // 800 and both token times 310, from is 799 and to is 800.
        const std::int64_t from = std::min(clamp(M + first.t0), B - 1);
        const std::int64_t to = std::max(clamp(M + t1), from + 1);
        set_offsets_and_timestamps(entry, from, to);
      }
      tokens.push_back(std::move(entry));
    }
    item["tokens"] = std::move(tokens);
    items.push_back(std::move(item));
  }
  return {source.detected_language(), std::move(items)};
}

}  // namespace vexlo::speech_worker
