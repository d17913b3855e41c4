/*
 * Checks a dictionary text as UTF-8 and splits it into one key per line. The check covers the
 * whole text before the split, so a fault yields an error with its byte index and no partial key
 * list. The closing space line comes from a separate function, which the loader calls before the
 * text is split.
 */
#include "vexlo/ocr/ocr.h"

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/core/text.h"

namespace vexlo::ocr {
namespace {

// The position and length of the first invalid UTF-8 sequence, described as
// a reader of the text would need it.
std::optional<std::string> utf8_fault(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    std::uint32_t min_value = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      min_value = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      min_value = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      min_value = 0x10000;
    } else {
      return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
    }
    // The mask keeps the payload bits of the lead: for 0xE2, length 3, it is 0xFF >> 4 = 0x0F and
    // leaves 0x02.
    std::uint32_t value = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= size) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      const unsigned char next = bytes[i + k];
      if ((next & 0xC0) != 0x80) {
        return "invalid utf-8 sequence of " + std::to_string(k) + " bytes from index " + std::to_string(i);
      }
      value = (value << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below the 0x800 a three-byte form must reach, so overlong forms fail
    // here, as do surrogates.
    if (value < min_value || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
    }
    i += length;
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<std::string>> dictionary_keys(std::string_view bytes) {
  if (auto fault = utf8_fault(bytes)) return make_ocr_error(OcrErrorKind::Utf8Conversion, *fault);
  std::vector<std::string> keys;
  for (std::string_view line : split_text_lines(bytes)) keys.emplace_back(line);
  return keys;
}

std::string ocr_dictionary_with_space(std::string_view text) {
  std::string out(text);
  // Text that already ends this way stays unchanged; "a\nb" and "a\nb\n" both become "a\nb\n ".
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n ") == 0) return out;
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  out.push_back(' ');
  return out;
}

}  // namespace vexlo::ocr
