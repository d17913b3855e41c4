#pragma once
// Small text helpers over UTF-8 bytes.
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when the text is empty or made of Unicode white space only.
inline bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

// ASCII-only case folding; non-ASCII bytes are left as they are.
std::string ascii_lower(std::string_view text);
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);

// The full Unicode case mappings of the root locale (one letter may become
// several, a final sigma lower-cases as such); bytes that are not UTF-8
// become U+FFFD.
std::string unicode_lower(std::string_view utf8);
std::string unicode_upper(std::string_view utf8);

// The debug form of a text inside an error message: quoted, with quotes and
// backslashes escaped, \n \r \t spelled out and other control characters
// as \u{hex}.
std::string debug_quoted(std::string_view text);

// The lines of a text file: split at "\n", with a "\r" just before a "\n"
// dropped. A last line without "\n" counts; the nothing after a final "\n"
// does not, so "a\n" is one line and "" none.
std::vector<std::string_view> split_text_lines(std::string_view text);

// The parts of a "/"-separated path, empty ones (from a leading, repeated or
// trailing "/") left out: "/a//b/" is "a" and "b".
std::vector<std::string_view> split_path_parts(std::string_view text);

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Length in UTF-16 code units, the length a page's script sees: characters
// outside the Basic Multilingual Plane count two. For valid UTF-8.
std::size_t utf16_length(std::string_view text);

// The text when it fits in `max_bytes`; else its longest prefix of at most
// that many bytes that ends on a character boundary, followed by "…".
std::string cut_utf8_with_ellipsis(std::string_view text, std::size_t max_bytes);

}  // namespace vexlo
