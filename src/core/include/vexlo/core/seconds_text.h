#pragma once
// Seconds read out of a tool's text output ("silence_end: 12.5 | …").
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexlo {

// The largest number of seconds accepted: 2^53 microseconds, the range in
// which every whole microsecond is exact in a double.
inline constexpr double kMaxParsedSeconds = 9007199254.0;

// The token after the first occurrence of `key` in `line` (after any blanks,
// up to the next blank), read as a decimal number of seconds from 0 to
// kMaxParsedSeconds; microseconds, rounded half away from zero. Anything
// else (no key, no token, a negative, infinite or not-a-number value, text)
// gives nothing.
std::optional<std::int64_t> parse_seconds_after_key(std::string_view line, std::string_view key);

}  // namespace vexlo
