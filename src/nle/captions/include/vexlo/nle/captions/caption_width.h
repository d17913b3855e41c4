#pragma once
// The fixed per-character advance estimate by which caption text is
// measured without font access.

#include <string_view>

namespace vexlo::nle::captions {

// Estimated advance of one character in units of the font size.
double caption_char_width(char32_t c);
// Sum of the advances of the characters of a UTF-8 text.
double caption_text_width(std::string_view utf8);

}  // namespace vexlo::nle::captions
