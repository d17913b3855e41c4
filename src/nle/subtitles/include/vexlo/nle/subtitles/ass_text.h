#pragma once
// Text forms shared by every writer of the export's subtitle file: number
// forms, the time text, the colour form and event-text escaping.

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"

namespace vexlo::nle::subtitles {

// Fixed-point with three (one) digits after the point, rounded to nearest;
// a negative value keeps its sign (-0.000 included).
std::string fixed3(double value);
std::string fixed1(double value);
// Two upper-case hexadecimal digits.
std::string hex_byte(std::uint8_t value);
// round((1 - clamp(opacity, 0, 1)) x 255), halves away from zero.
std::uint8_t alpha_of_opacity(double opacity);

// H:MM:SS.CC by truncating division; callers raise negative times to 0.
std::string format_ass_time(std::int64_t us);
// The colour "#RRGGBB" (either case) as the six ASS digits BBGGRR, case
// kept; anything else gives the fallback reordered the same way.
std::string ass_colour(const json::Value* value, std::string_view fallback);
std::string ass_colour(const json::Value& value, std::string_view fallback);
// "\" -> "\\", "{" -> "\{", "}" -> "\}", then CR and LF each -> "\N".
std::string escape_ass_text(std::string_view text);

// The fixed header of the subtitle file (17 lines, each ending with LF).
std::string ass_header(std::uint32_t play_width, std::uint32_t play_height);

}  // namespace vexlo::nle::subtitles
