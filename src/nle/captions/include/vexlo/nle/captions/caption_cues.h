#pragma once
// Caption documents: the JSON file a caption asset names, holding timed
// cues (one caption line each, with optional word timings) and, for reels
// transcriptions, the word-level transcript. Generation and import write
// them; the subtitle export and the reels editor read them through here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::captions {

// A caption document holds at most 32 MiB; readers refuse a larger one.
inline constexpr std::uint64_t kCaptionDocumentLimitBytes = 33'554'432;
// Cues past this many are dropped without a message.
inline constexpr std::size_t kMaxCaptionCues = 250'000;
// A longer transcript token list contributes no word timings at all.
inline constexpr std::size_t kMaxTranscriptTokens = 250'000;

struct CaptionCue {
  std::string id;          // may be empty
  std::int64_t startUs = 0;
  std::int64_t endUs = 0;
  std::string text;        // may hold line breaks
  json::Value words;       // null when absent; any JSON value as written
};

struct CaptionWordTiming {
  std::string text;
  std::int64_t startUs = 0;
  std::int64_t endUs = 0;
  bool wordPrecise = false;  // precision "word"
};

struct CaptionData {
  std::vector<CaptionCue> cues;  // at most kMaxCaptionCues, document order
  // The reels transcript's tokens that read as word timings, ordered by
  // startUs (stable): empty without a transcript or with an overlong list.
  std::vector<CaptionWordTiming> transcriptTokens;
};

Status read_json(const json::Node& node, CaptionCue& out);

// The bytes of a caption document (already size-checked by the caller).
// Failures carry the JSON reader's description ("missing field `text`",
// "duplicate field `id`", "invalid type: floating point `1.5`, expected i64",
// "trailing characters" ...); no partial result.
Result<CaptionData> read_caption_document(std::string_view text);

// One transcript token or cue word entry: none unless `text` is a string and
// `startUs`/`endUs` are JSON integers within the signed 64-bit range.
std::optional<CaptionWordTiming> read_caption_word_timing(const json::Node& entry);
std::optional<CaptionWordTiming> read_caption_word_timing(const json::Value& entry);

// The word timings of a transcript token list, read entry by entry and
// stably sorted by start; empty when `tokens` is not a list or is longer
// than kMaxTranscriptTokens.
std::vector<CaptionWordTiming> transcript_word_timings(const json::Node& tokens);

// Per-word timing of one cue of `word_count` words from its `words` value:
// exactly word_count entries (at least one) whose finite numeric startUs and
// endUs (rounded half away from zero, saturated) run in order inside the cue,
// each starting at or after the previous end and before its own end. None
// otherwise; `precision` plays no part.
std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> read_caption_word_timings(
    std::int64_t cue_start_us, std::int64_t cue_end_us, std::size_t word_count, const json::Value& words);

}  // namespace vexlo::nle::captions
