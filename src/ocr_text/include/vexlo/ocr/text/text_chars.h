#pragma once
// Character classes of recognised text, over Unicode scalar values. The
// recogniser's output is handled as UTF-32 while it is scored, split and
// re-spaced; invalid UTF-8 becomes U+FFFD on the way in.

#include <string>
#include <string_view>
#include <vector>

namespace vexlo::ocr {

std::u32string to_u32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);
std::size_t char_count(std::string_view utf8);

bool is_ocr_letter(char32_t c);        // ASCII letter or Unicode Alphabetic
bool is_ocr_digit(char32_t c);         // ASCII digit or Nd, Nl, No
inline bool is_ocr_alnum(char32_t c) { return is_ocr_letter(c) || is_ocr_digit(c); }
bool is_ocr_whitespace(char32_t c);    // Unicode White_Space
inline bool is_latin_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
inline bool is_cyrillic_letter(char32_t c) { return c >= 0x400 && c <= 0x52F; }
// The wider Cyrillic range of the mixed-script test (extensions A and B too).
inline bool is_cyrillic_any(char32_t c) {
  return is_cyrillic_letter(c) || (c >= 0x2DE0 && c <= 0x2DFF) || (c >= 0xA640 && c <= 0xA69F);
}
bool is_closing_punctuation(char32_t c);
bool is_opening_bracket_or_quote(char32_t c);

// Full Unicode lower-casing (one character may become several).
std::u32string unicode_lower(std::u32string_view text);
std::string unicode_lower(std::string_view utf8);

// The text without leading and trailing characters that fail `keep`.
template <class Pred>
std::u32string_view trim_u32(std::u32string_view text, Pred keep) {
  std::size_t b = 0, e = text.size();
  while (b < e && !keep(text[b])) ++b;
  while (e > b && !keep(text[e - 1])) --e;
  return text.substr(b, e - b);
}
inline std::u32string_view trim_to_alnum(std::u32string_view t) { return trim_u32(t, is_ocr_alnum); }
inline std::u32string_view trim_whitespace(std::u32string_view t) {
  return trim_u32(t, [](char32_t c) { return !is_ocr_whitespace(c); });
}

// Maximal runs of non-white-space characters.
std::vector<std::u32string_view> whitespace_tokens(std::u32string_view text);

}  // namespace vexlo::ocr
