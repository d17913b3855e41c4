#include "vexlo/updater/encoding.h"

#include <sodium.h>

#include "vexlo/core/text.h"

namespace vexlo::updater {

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.empty()) return std::string();
  // libsodium refuses missing or misplaced padding, stray characters (no
  // ignore set is given) and non-zero unused bits, which is exactly the
  // canonical form; the length check keeps "Zg=" style short padding out.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &written, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(written);
  return out;
}

bool is_valid_utf8(std::string_view bytes) { return vexlo::is_valid_utf8(bytes); }

bool is_lower_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Result<std::string, TextBoxFailure> decode_text_box(std::string_view text) {
  if (text.size() > kTextBoxMaxChars) return TextBoxFailure::TooLarge;
  auto decoded = decode_base64(text);
  if (!decoded) return TextBoxFailure::Encoding;
  if (decoded->size() > kTextBoxMaxBytes) return TextBoxFailure::TooLarge;
  if (!is_valid_utf8(*decoded)) return TextBoxFailure::Encoding;
  return std::move(*decoded);
}

}  // namespace vexlo::updater
