#pragma once
// Unicode work on caption text: scalar values, white-space words, full case
// mapping and the alphanumeric test of word normalisation. Invalid UTF-8
// becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::nle::captions {

std::u32string caption_u32(std::string_view utf8);
std::string caption_utf8(std::u32string_view text);
// Number of Unicode scalar values.
std::size_t caption_char_count(std::string_view utf8);

bool is_caption_space(char32_t c);  // the White_Space property
bool is_caption_alnum(char32_t c);  // Unicode letters and numbers

// The maximal runs of non-white-space characters, in order.
std::vector<std::string> split_caption_words(std::string_view text);
// Lines at LF, a CR right before an LF dropped; a final LF starts no line.
std::vector<std::string_view> split_caption_lines(std::string_view text);
// White space trimmed at both ends.
std::string_view trim_caption_space(std::string_view text);

// Full Unicode case mapping (one character may become several).
std::string caption_upper(std::string_view utf8);
std::string caption_lower(std::string_view utf8);

}  // namespace vexlo::nle::captions
