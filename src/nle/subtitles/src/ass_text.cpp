#include "vexlo/nle/subtitles/ass_text.h"

#include <algorithm>
#include <cmath>

#include "vexlo/core/decimal_text.h"

namespace vexlo::nle::subtitles {
namespace {

std::string fixed(double value, int digits) {
  std::string text = fixed_decimal(value, digits);
  // Beyond any picture size; keep the text bounded rather than exact.
  if (text.empty() || text.size() >= 64) return value < 0 ? "-1e30" : "1e30";
  return text;
}

std::string two_digits(std::int64_t v) {
  std::string out = std::to_string(v);
  return out.size() < 2 ? "0" + out : out;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_colour_text(std::string_view s) {
  return s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), is_hex);
}

// Needs a text that is_colour_text accepted, because the positions are fixed: "#12ab34" gives
// "34ab12".
std::string reorder(std::string_view s) {
  std::string out;
  out += s.substr(5, 2);
  out += s.substr(3, 2);
  out += s.substr(1, 2);
  return out;
}

}  // namespace

std::string fixed3(double value) { return fixed(value, 3); }
std::string fixed1(double value) { return fixed(value, 1); }

std::string hex_byte(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[value >> 4], kDigits[value & 15]};
}

std::uint8_t alpha_of_opacity(double opacity) {
  // NaN counts as opacity 0, since std::clamp would let it through and converting it to an integer
  // is undefined. Opacity 0.5 gives 127.5, which rounds to 128.
  const double o = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 1.0);
  return static_cast<std::uint8_t>(std::clamp(std::round((1 - o) * 255), 0.0, 255.0));
}

std::string format_ass_time(std::int64_t us) {
  if (us < 0) us = 0;
  // Each unit is cut from the whole time, so nothing carries over: 3,723,456,789 us gives
  // "1:02:03.45".
  const std::int64_t hours = us / 3'600'000'000;
  const std::int64_t minutes = us / 60'000'000 % 60;
  const std::int64_t seconds = us / 1'000'000 % 60;
  const std::int64_t centis = us / 10'000 % 100;
  return std::to_string(hours) + ":" + two_digits(minutes) + ":" + two_digits(seconds) + "." + two_digits(centis);
}

std::string ass_colour(const json::Value* value, std::string_view fallback) {
  if (value != nullptr && value->is_string()) {
    const auto& s = value->get_ref<const std::string&>();
    if (is_colour_text(s)) return reorder(s);
  }
  // The fallback is checked too; if it is malformed as well, the result is white.
  return is_colour_text(fallback) ? reorder(fallback) : std::string("FFFFFF");
}

std::string ass_colour(const json::Value& value, std::string_view fallback) { return ass_colour(&value, fallback); }

std::string escape_ass_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  // A single pass keeps the backslashes added here from being escaped again. CR and LF are handled
  // one by one, so a CRLF pair gives two line breaks.
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '{': out += "\\{"; break;
      case '}': out += "\\}"; break;
      case '\r':
      case '\n': out += "\\N"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ass_header(std::uint32_t play_width, std::uint32_t play_height) {
  std::string out;
  out += "[Script Info]\n";
  out += "ScriptType: v4.00+\n";
  out += "PlayResX: " + std::to_string(play_width) + "\n";
  out += "PlayResY: " + std::to_string(play_height) + "\n";
  out += "ScaledBorderAndShadow: yes\n";
  out += "WrapStyle: 0\n";
  out += "\n";
  out += "[V4+ Styles]\n";
  // The values of each Style line follow this order. Events pick a style by its name, so renaming
  // Cursor or Click also means changing the cursor and click writers.
  out += "Format: Name,Fontname,Fontsize,PrimaryColour,SecondaryColour,OutlineColour,BackColour,Bold,Italic,"
         "Underline,StrikeOut,ScaleX,ScaleY,Spacing,Angle,BorderStyle,Outline,Shadow,Alignment,MarginL,MarginR,"
         "MarginV,Encoding\n";
  out += "Style: Cursor,Arial,20,&H00FFFFFF,&H00FFFFFF,&H00202428,&H00000000,0,0,0,0,100,100,0,0,1,2,0,7,0,0,0,1\n";
  out += "Style: Click,Arial,20,&H008FAF9D,&H008FAF9D,&H008FAF9D,&H00000000,0,0,0,0,100,100,0,0,1,2,0,7,0,0,0,1\n";
  out += "Style: Caption,Arial,48,&H00FFFFFF,&H00FFFFFF,&H00111513,&H00111513,-1,0,0,0,100,100,0,0,3,12,0,2,80,80,80,"
         "1\n";
  out += "Style: CaptionText,Arial,48,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,-1,0,0,0,100,100,0,0,1,0,0,2,0,0,0,"
         "1\n";
  out += "Style: Text,Arial,64,&H00FFFFFF,&H00FFFFFF,&H00111513,&H00111513,-1,0,0,0,100,100,0,0,3,0,0,5,0,0,0,1\n";
  out += "\n";
  out += "[Events]\n";
  // Dialogue lines must fill these ten fields in this order. Text comes last, so commas inside it,
  // as in \pos(x,y), do not split it.
  out += "Format: Layer,Start,End,Style,Name,MarginL,MarginR,MarginV,Effect,Text\n";
  return out;
}

}  // namespace vexlo::nle::subtitles
