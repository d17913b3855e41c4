#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).

#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo {

std::string encode_base64(std::string_view bytes);

// The six bits a character of the standard alphabet stands for, or -1.
int base64_sextet(unsigned char c);

inline constexpr const char* kBase64ErrorCode = "BASE64_INVALID";

// Strict decoding: "=" padding required, no white space, the bits padding
// leaves over zero. The message names the offending position ("Invalid
// symbol 42, offset 3.").
Result<std::string> decode_base64_strict(std::string_view text);

}  // namespace vexlo
