#pragma once
// Byte encodings of the update feed: canonical standard base64, the base64
// "text box" in which key files and signatures travel, lower-case hex.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/base64.h"
#include "vexlo/core/result.h"

namespace vexlo::updater {

// Standard alphabet, canonical form only: padding exactly as the length
// needs, "=" only at the end, unused low bits zero, no whitespace or URL-safe
// characters. Empty text decodes to no bytes.
std::optional<std::string> decode_base64(std::string_view text);
using vexlo::encode_base64;

bool is_valid_utf8(std::string_view bytes);

// Exactly `length` characters of "0"-"9" and "a"-"f".
bool is_lower_hex(std::string_view text, std::size_t length);

inline constexpr std::size_t kTextBoxMaxChars = 5464;
inline constexpr std::size_t kTextBoxMaxBytes = 4096;

// The text box's refusals, codes only: over a bound, or not Base64 of UTF-8.
inline constexpr const char* kTextBoxTooLarge = "TEXT_BOX_TOO_LARGE";
inline constexpr const char* kTextBoxEncoding = "TEXT_BOX_ENCODING";

// Base64 text of a small UTF-8 text (a minisign key or signature file):
// bounded before and after decoding, then checked for UTF-8.
Result<std::string> decode_text_box(std::string_view text);

}  // namespace vexlo::updater
