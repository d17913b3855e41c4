/*
 * Works out when the words of a cue are spoken and cuts the cue's visible window into pieces that
 * can be drawn with fixed word states. cue_word_times gives source times, which the caller maps to
 * the timeline before passing them to cue_segments. segment_sub_events then splits a segment into
 * the cue and its started words when words animate one by one.
 */
#include "caption_cue_plan.h"

#include <algorithm>

#include "vexlo/nle/captions/caption_text.h"

namespace vexlo::nle::captions::cue_plan {
namespace {

// The transcript tokens starting inside the cue serve when they are exactly
// its words, each timed for that very word.
std::optional<WordTimes> token_times(const CaptionCue& cue, const std::vector<std::string>& words,
                                     const std::vector<CaptionWordTiming>& tokens) {
  // The binary search needs tokens sorted by start, which transcript_word_timings ensures.
  auto it = std::lower_bound(tokens.begin(), tokens.end(), cue.startUs,
                             [](const CaptionWordTiming& t, std::int64_t start) { return t.startUs < start; });
  json::Value list = json::Value::array();
  std::size_t k = 0;
  for (; it != tokens.end() && it->startUs < cue.endUs; ++it, ++k) {
    // One imprecise, surplus or differing token rejects the whole list, since a partial match
    // would shift later words onto wrong times.
    if (!it->wordPrecise || k >= words.size()) return std::nullopt;
    const std::vector<std::string> parts = split_caption_words(it->text);
    if (parts.size() != 1 || trim_caption_space(it->text) != words[k]) return std::nullopt;
    list.push_back({{"startUs", it->startUs}, {"endUs", it->endUs}});
  }
  if (k == 0 || k != words.size()) return std::nullopt;
  // Goes through the same check as a cue's own list, so tokens that overlap or run past the cue
  // end are refused too.
  return read_caption_word_timings(cue.startUs, cue.endUs, words.size(), list);
}

WordTimes proportional_times(const CaptionCue& cue, const std::vector<std::string>& words) {
  WordTimes out;
  // 128 bits hold the product of character count and duration, which could overflow 64.
  __int128 total = 0;
  for (const std::string& w : words) total += static_cast<__int128>(caption_char_count(w));
  const __int128 d = static_cast<__int128>(cue.endUs) - cue.startUs;
  __int128 cumulative = 0;
  std::int64_t previous = cue.startUs;
  for (std::size_t i = 0; i < words.size(); ++i) {
    cumulative += static_cast<__int128>(caption_char_count(words[i]));
    std::int64_t end = cue.endUs;
    if (i + 1 < words.size() && total > 0) {
      // Rounds cumulative * d / total to the nearest microsecond. In a cue of 0 to 1000 with
      // counts 2 and 1, the first word ends at (3 + 4000) / 6 = 667. Working from the running sum
      // keeps rounding errors from adding up, and the last word ends exactly at the cue end.
      end = static_cast<std::int64_t>(cue.startUs + (total + 2 * cumulative * d) / (2 * total));
    }
    out.emplace_back(previous, end);
    previous = end;
  }
  return out;
}

}  // namespace

WordTimes cue_word_times(const CaptionCue& cue, const std::vector<std::string>& words,
                         const std::vector<CaptionWordTiming>& tokens) {
  if (auto own = read_caption_word_timings(cue.startUs, cue.endUs, words.size(), cue.words)) return std::move(*own);
  if (auto fromTokens = token_times(cue, words, tokens)) return std::move(*fromTokens);
  return proportional_times(cue, words);
}

std::vector<Segment> cue_segments(std::int64_t window_start, std::int64_t window_end, const WordTimes& words,
                                  bool per_word) {
  if (!per_word) return {Segment{false, 0, window_start, window_end, 0}};
  std::vector<std::int64_t> bounds{window_start, window_end};
  for (const auto& [s, e] : words) {
    // Bounds on or outside the window edges add nothing. A window of 0 to 1000000 with words at
    // 100000-400000 and 400000-900000 gives four segments, the first and last with no active word.
    if (s > window_start && s < window_end) bounds.push_back(s);
    if (e > window_start && e < window_end) bounds.push_back(e);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  std::vector<Segment> out;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const std::int64_t t0 = bounds[i], t1 = bounds[i + 1];
    // ASS times count centiseconds, so a slice from 1234000 to 1238000 would start and end at 123.
    // Its neighbours both print 123 there, so dropping it leaves no gap.
    if (centiseconds(t0) == centiseconds(t1)) continue;
    Segment seg;
    seg.startUs = t0;
    seg.endUs = t1;
    // Searches backwards so that the later word wins if two cover t0; in a pause between words
    // none is active.
    for (std::size_t w = words.size(); w-- > 0;) {
      if (words[w].first <= t0 && t0 < words[w].second) {
        seg.active = true;
        seg.activeWord = w;
        break;
      }
    }
    seg.startedWords = static_cast<std::size_t>(
        std::count_if(words.begin(), words.end(), [t0](const auto& w) { return w.first <= t0; }));
    out.push_back(seg);
  }
  return out;
}

std::vector<SubEvent> segment_sub_events(const Segment& segment, std::int64_t cue_start, const WordTimes& words,
                                         std::size_t word_offset, bool staggered) {
  if (!staggered) return {SubEvent{cue_start, SubEventKind::WholeCue, 0}};
  std::vector<SubEvent> out{SubEvent{cue_start, SubEventKind::CuePart, 0}};
  for (std::size_t w = word_offset; w < words.size(); ++w) {
    // Each word carries its own start as the origin of its animation, and stays out until a
    // segment begins at or after that start.
    if (words[w].first <= segment.startUs) out.push_back(SubEvent{words[w].first, SubEventKind::WordPart, w});
  }
  return out;
}

}  // namespace vexlo::nle::captions::cue_plan
