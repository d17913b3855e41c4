#pragma once
#include <cstddef>
#include <string_view>

namespace vexlo::nle::speech::words {

// The code point at `i`, moving `i` past it; a malformed byte reads as U+FFFD.
char32_t decode_utf8(std::string_view text, std::size_t& i);
bool is_unicode_space(char32_t c);

}  // namespace vexlo::nle::speech::words
