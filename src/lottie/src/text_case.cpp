// Upper case for the caps option of text documents, over the scripts of the
// program's languages (Latin and Cyrillic); other characters stay.
#include "text_shaping.h"

namespace vexlo::lottie {
namespace {

char32_t upper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 32;
  // 0xF7, the division sign, lies inside this range but has no case. 0xDF and 0xFF lie outside it
  // and stay as they are.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  // These letters sit 80 above their capitals, not 32: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c == 0x491) return 0x490;
  return c;
}

void put(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Decodes each UTF-8 character, maps it and encodes it again. Bytes that do not form a character
// are copied unchanged, so malformed input is kept and not refused.
std::string text_to_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (i + len > text.size() || (len == 1 && b >= 0x80)) {
      out += text[i++];
      continue;
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    char32_t c = len == 1 ? b : b & (0xFF >> (len + 1));
    bool valid = true;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cb = static_cast<unsigned char>(text[i + k]);
      valid = valid && (cb & 0xC0) == 0x80;
      c = (c << 6) | (cb & 0x3F);
    }
    // Copies just the lead byte and resumes at the next one, so a proper character that starts
    // inside the broken sequence is still found.
    if (!valid) {
      out += text[i++];
      continue;
    }
    put(out, upper(c));
    i += len;
  }
  return out;
}

}  // namespace vexlo::lottie
