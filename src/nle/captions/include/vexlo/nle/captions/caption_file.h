#pragma once
// The cue reader of caption files: the editor's own JSON caption document
// is taken as it is; SRT and WebVTT text become one.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::captions {

inline constexpr const char* kCaptionNoCues = "Caption file contains no valid cues";
inline constexpr std::size_t kCaptionCueLimit = 250000;
inline constexpr std::size_t kCaptionTextLimit = 16384;

// 00:00:01,500 / 01.5 / 1:02:03.25 as microseconds; none when unreadable.
std::optional<std::uint64_t> read_caption_time(std::string_view text);

// {"cues":[...],...} unchanged, or {"cues":[{"id","startUs","endUs","text"}],
// "language":"auto"} read from SRT or WebVTT; "Caption file contains no
// valid cues", "Invalid caption start at block N", "Invalid caption end at
// block N" (N counted from 1).
Result<json::Value> parse_caption_file(std::string_view text);

// A cue's time under `key` when it is a non-negative JSON integer.
std::optional<std::uint64_t> caption_cue_time(const json::Value& cue, const char* key);

// The check of a caption document the pages write: the first rule broken,
// as "Caption cues are required", "Invalid caption count" (1 to 250,000
// cues), "Caption id is required", "Invalid caption start", "Invalid
// caption end", "Caption text is required" or "Invalid caption cue" (an id
// seen before, an end from 2^53, a start not before the end, a text longer
// than 16 KiB or blank).
Status check_caption_cues(const json::Value& data);

}  // namespace vexlo::nle::captions
