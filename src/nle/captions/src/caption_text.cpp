#include "vexlo/nle/captions/caption_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace vexlo::nle {
namespace {

std::u16string to_u16(std::string_view utf8) {
  std::u16string out;
  if (utf8.empty()) return out;
  UErrorCode err = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
  out.resize(static_cast<std::size_t>(length));
  err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                       &err);
  return out;
}

std::string from_u16(const std::u16string& text) {
  std::string out;
  if (text.empty()) return out;
  UErrorCode err = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
  out.resize(static_cast<std::size_t>(length));
  err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                     &err);
  return out;
}

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string map_case(std::string_view utf8, CaseMap map) {
  const std::u16string source = to_u16(utf8);
  if (source.empty()) return std::string();
  UErrorCode err = U_ZERO_ERROR;
  const int32_t length = map(nullptr, 0, source.data(), static_cast<int32_t>(source.size()), "", &err);
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  err = U_ZERO_ERROR;
  map(out.data(), length, source.data(), static_cast<int32_t>(source.size()), "", &err);
  if (U_FAILURE(err)) return std::string(utf8);
  return from_u16(out);
}

}  // namespace

std::u32string caption_u32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const int32_t length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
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
    if (error) {
      out += "\xEF\xBF\xBD";
      continue;
    }
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return out;
}

std::size_t caption_char_count(std::string_view utf8) { return caption_u32(utf8).size(); }

bool is_caption_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_caption_alnum(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::vector<std::string> split_caption_words(std::string_view text) {
  std::vector<std::string> words;
  std::u32string current;
  for (char32_t c : caption_u32(text)) {
    if (is_caption_space(c)) {
      if (!current.empty()) words.push_back(caption_utf8(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(caption_utf8(current));
  return words;
}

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
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c = 0;
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string caption_upper(std::string_view utf8) { return map_case(utf8, u_strToUpper); }
std::string caption_lower(std::string_view utf8) { return map_case(utf8, u_strToLower); }

}  // namespace vexlo::nle
