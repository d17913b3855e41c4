/*
 * Text helpers that the caption code uses to decode, split, trim and change the case of UTF-8,
 * with ICU supplying the character properties. Word splitting goes through code points and returns
 * copies, while line splitting and trimming return views into the caller's text, which must
 * outlive them.
 */
#include "vexlo/nle/captions/caption_text.h"

#include "vexlo/core/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace vexlo::nle::captions {

std::u32string caption_u32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const int32_t length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // Malformed input becomes a replacement character instead of being dropped, and U8_NEXT has
    // already moved i on, so the loop ends.
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

std::string caption_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    uint8_t buffer[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(buffer, n, 4, static_cast<UChar32>(c), error);
    // Set for values that have no UTF-8 form, such as surrogates or those above 0x10FFFF; the
    // bytes appended are U+FFFD.
    if (error) {
      out += "\xEF\xBF\xBD";
      continue;
    }
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return out;
}

// Counts code points, so a letter followed by a combining accent counts as 2.
std::size_t caption_char_count(std::string_view utf8) { return caption_u32(utf8).size(); }

bool is_caption_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_caption_alnum(char32_t c) {
  // Tests for the Unicode letter and number categories, so combining marks and the underscore
  // don't count.
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::vector<std::string> split_caption_words(std::string_view text) {
  std::vector<std::string> words;
  std::u32string current;
  for (char32_t c : caption_u32(text)) {
    if (is_caption_space(c)) {
      // Skipping empty words makes runs of spaces, and spaces at either end, produce nothing.
      if (!current.empty()) words.push_back(caption_utf8(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(caption_utf8(current));
  return words;
}

// "a\r\n\nb\n" gives "a", "" and "b": blank lines are kept, but a final line feed adds no extra
// line. A carriage return is removed only right before a line feed.
std::vector<std::string_view> split_caption_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::string_view trim_caption_space(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(s, next, length, c);
    // A malformed sequence counts as content and stops the trimming, so its bytes stay in the
    // result.
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c = 0;
    // Bounded by begin, so the backward scan can't run into the part already trimmed; text made
    // only of spaces gives an empty view.
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string caption_upper(std::string_view utf8) { return unicode_upper(utf8); }
std::string caption_lower(std::string_view utf8) { return unicode_lower(utf8); }

}  // namespace vexlo::nle::captions
