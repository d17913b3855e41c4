/*
 * Maps UTF-8 text to lower or upper case with ICU, going through UTF-16 and back. Each conversion
 * or mapping runs twice, first to measure and then to fill a buffer of exactly that length.
 */
#include <unicode/ustring.h>

#include "vexlo/core/text.h"

namespace vexlo {
namespace {

// Bytes that are not UTF-8 become U+FFFD on the way in, so a mapping never
// fails on a name read from disk.
std::u16string to_u16(std::string_view utf8) {
  std::u16string out;
  if (utf8.empty()) return out;
  UErrorCode err = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
  out.resize(static_cast<std::size_t>(length));
  // The measuring call reports a buffer overflow by design; without this reset ICU would see a
  // failure status and return at once.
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
  // Length can change with case, as "ß" becomes "SS". The empty locale is ICU's root, so "I"
  // lowercases to "i" on a Turkish system too.
  const int32_t length = map(nullptr, 0, source.data(), static_cast<int32_t>(source.size()), "", &err);
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  err = U_ZERO_ERROR;
  map(out.data(), length, source.data(), static_cast<int32_t>(source.size()), "", &err);
  // A missing terminator is only a warning in ICU, so the exact-size buffer passes; a real failure
  // returns the input bytes unmapped.
  if (U_FAILURE(err)) return std::string(utf8);
  return from_u16(out);
}

}  // namespace

std::string unicode_lower(std::string_view utf8) { return map_case(utf8, u_strToLower); }
std::string unicode_upper(std::string_view utf8) { return map_case(utf8, u_strToUpper); }

}  // namespace vexlo
