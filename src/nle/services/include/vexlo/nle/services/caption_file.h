#pragma once
// The cue reader of caption files: the editor's own JSON caption document
// is taken as it is; SRT and WebVTT text become one.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle {

inline constexpr const char* kCaptionNoCues = "Caption file contains no valid cues";

// 00:00:01,500 / 01.5 / 1:02:03.25 as microseconds; none when unreadable.
std::optional<std::uint64_t> read_caption_time(std::string_view text);

// {"cues":[...],...} unchanged, or {"cues":[{"id","startUs","endUs","text"}],
// "language":"auto"} read from SRT or WebVTT; "Caption file contains no
// valid cues", "Invalid caption start at block N", "Invalid caption end at
// block N" (N counted from 1).
Result<json::Value> parse_caption_file(std::string_view text);

}  // namespace vexlo::nle
