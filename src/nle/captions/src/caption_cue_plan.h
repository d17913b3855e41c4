#pragma once
// The pieces of one caption cue between reading and writing: its word
// timings on the timeline, the word mode, segments and sub-events.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/nle/captions/caption_cues.h"

namespace vexlo::nle::captions::cue_plan {

using WordTimes = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Source-time word timings of a cue of `words`: its own word list, the
// transcript tokens covering it, or a split in proportion to word length.
WordTimes cue_word_times(const CaptionCue& cue, const std::vector<std::string>& words,
                         const std::vector<CaptionWordTiming>& tokens);

struct Segment {
  bool active = false;
  std::size_t activeWord = 0;
  std::int64_t startUs = 0;
  std::int64_t endUs = 0;
  std::size_t startedWords = 0;
};

// One segment for the window when per-word mode is off; otherwise one per
// stretch between word boundaries, those within one centisecond dropped.
std::vector<Segment> cue_segments(std::int64_t window_start, std::int64_t window_end, const WordTimes& timeline_words,
                                  bool per_word);

enum class SubEventKind : std::uint8_t { WholeCue, CuePart, WordPart };

struct SubEvent {
  std::int64_t timeUs = 0;
  SubEventKind kind = SubEventKind::WholeCue;
  std::size_t word = 0;
};

std::vector<SubEvent> segment_sub_events(const Segment& segment, std::int64_t cue_start, const WordTimes& timeline_words,
                                         std::size_t word_offset, bool staggered);

inline std::int64_t centiseconds(std::int64_t us) { return us / 10000; }

}  // namespace vexlo::nle::captions::cue_plan
