/*
 * Converts between UTF-8 and code points and sorts characters into the classes that the OCR text
 * steps rely on. Decoding and encoding are written out here and replace invalid input with U+FFFD
 * instead of failing, so callers need no error path. Classes outside ASCII come from ICU
 * properties, and lower-casing of code points goes through ICU's UTF-16 functions.
 */
#include "vexlo/core/text.h"
#include "vexlo/ocr/text/text_chars.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <vector>

namespace vexlo::ocr {

// Never fails: a malformed sequence yields one U+FFFD for its first byte, and decoding resumes at
// the byte after it. A text cut off after E2 82 therefore gives two U+FFFD.
std::u32string to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  // Plain char may be signed, and the range tests on the lead byte need values from 0 to 255.
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    const unsigned char lead = b[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // A length of 0 marks bytes that cannot start a sequence, such as a lone continuation byte.
    // For D0 96 the lead gives 0x10, and the next byte makes it (0x10 << 6) | 0x16 = U+0416.
    std::size_t len = 0;
    char32_t value = 0, min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) len = 2, value = lead & 0x1F, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) len = 3, value = lead & 0x0F, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) len = 4, value = lead & 0x07, min = 0x10000;
    // The length is checked against the end first, so the loop below never reads past the string.
    bool good = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; good && k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) good = false;
      else value = (value << 6) | (b[i + k] & 0x3F);
    }
    // Rejects overlong forms, surrogates and values above U+10FFFF: E0 80 80 decodes to 0, below
    // the minimum of 0x800 for three bytes.
    if (good && (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) good = false;
    if (!good) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(value);
    i += len;
  }
  return out;
}

// Surrogates and values out of range are replaced first, so the output is valid UTF-8 whatever the
// input. U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// Counts code points: an "e" followed by a combining accent counts as two.
std::size_t char_count(std::string_view utf8) { return to_u32(utf8).size(); }

bool is_ocr_letter(char32_t c) {
  if (c < 0x80) return is_latin_letter(c);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// Beyond ASCII this takes in superscripts, fractions and Roman numeral characters. The latter are
// also alphabetic in Unicode, so a character can be letter and digit at once.
bool is_ocr_digit(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Includes the no-break space U+00A0, but not the zero-width space U+200B.
bool is_ocr_whitespace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_closing_punctuation(char32_t c) {
  switch (c) {
    case U'!': case U'%': case U')': case U',': case U'.': case U':': case U';': case U'?':
    case U']': case U'}': case 0x00BB: case 0x201D:
      return true;
    default:
      return false;
  }
}

bool is_opening_bracket_or_quote(char32_t c) {
  switch (c) {
    case U'(': case U'[': case U'{': case 0x00AB: case 0x201C: case 0x201E:
      return true;
    default:
      return false;
  }
}

// The result can be longer than the input, since U+0130 becomes two code points; positions in it
// do not carry over to the original.
std::u32string unicode_lower(std::u32string_view text) {
  // ICU lower-cases UTF-16 with the root locale's full mappings.
  std::u16string in;
  in.reserve(text.size());
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x10000) {
      in.push_back(static_cast<char16_t>(c));
    } else {
      in.push_back(static_cast<char16_t>(U16_LEAD(c)));
      in.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  // Leaves room for mappings that expand. Were it still too small, ICU would report an overflow,
  // and the text would come back unchanged below.
  std::u16string out(in.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                   reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), "",
                                   &status);
  if (U_FAILURE(status)) return std::u32string(text);
  out.resize(static_cast<std::size_t>(len));
  std::u32string result;
  result.reserve(out.size());
  // U16_NEXT advances `i` itself, by two for a surrogate pair, which is why the loop has no
  // increment.
  for (std::size_t i = 0; i < out.size();) {
    UChar32 c;
    U16_NEXT(out.data(), i, out.size(), c);
    result.push_back(static_cast<char32_t>(c));
  }
  return result;
}

// The qualified name is needed: an unqualified call would find this same overload and recurse
// without end.
std::string unicode_lower(std::string_view utf8) { return ::vexlo::unicode_lower(utf8); }

// The tokens are views into `text`, so its storage must outlive them. Leading, trailing and
// repeated whitespace produces no empty tokens.
std::vector<std::u32string_view> whitespace_tokens(std::u32string_view text) {
  std::vector<std::u32string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ocr_whitespace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_ocr_whitespace(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

}  // namespace vexlo::ocr
