/*
 * Estimates the width of caption text in multiples of the font size, by adding a fixed width for
 * each code point instead of reading font metrics.
 */
#include "vexlo/nle/captions/caption_width.h"

#include "vexlo/nle/captions/caption_text.h"

namespace vexlo::nle::captions {

double caption_char_width(char32_t c) {
  switch (c) {
    case U'\t': case U' ': case U'!': case U'\'': case U',': case U'.': case U':': case U';':
    case U'I': case U'i': case U'l': case U'|':
      return 0.28;
    case U'@': case U'M': case U'W': case U'm': case U'w':
      return 0.86;
    default: break;
  }
  // Narrow and wide ASCII has already returned above, so "Wit" gives 0.86 + 0.28 + 0.56 = 1.70.
  if (c < 0x80) return 0.56;
  if (c >= 0x2E80 && c <= 0x9FFF) return 1.0;
  return 0.62;
}

double caption_text_width(std::string_view utf8) {
  double width = 0;
  for (char32_t c : caption_u32(utf8)) width += caption_char_width(c);
  return width;
}

}  // namespace vexlo::nle::captions
