/*
 * Decodes and checks the updater's text fields; a text box is base64 that must decode to UTF-8
 * within set limits.
 */
#include "vexlo/updater/encoding.h"

#include "vexlo/core/error_text.h"
#include "vexlo/core/text.h"
#include "vexlo/platform/crypto.h"

namespace vexlo::updater {

std::optional<std::string> decode_base64(std::string_view text) { return platform::decode_base64_strict(text); }

bool is_valid_utf8(std::string_view bytes) { return vexlo::is_valid_utf8(bytes); }

// Uppercase digits fail, so a digest has one spelling and can be compared as plain text.
bool is_lower_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Result<std::string> decode_text_box(std::string_view text) {
  // Checked before decoding, so oversized text costs no decode; the decoded size has its own
  // limit.
  if (text.size() > kTextBoxMaxChars) return code_only(kTextBoxTooLarge);
  auto decoded = decode_base64(text);
  if (!decoded) return code_only(kTextBoxEncoding);
  if (decoded->size() > kTextBoxMaxBytes) return code_only(kTextBoxTooLarge);
  if (!is_valid_utf8(*decoded)) return code_only(kTextBoxEncoding);
  return std::move(*decoded);
}

}  // namespace vexlo::updater
