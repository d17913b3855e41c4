#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).

#include <string>
#include <string_view>

namespace vexlo {

std::string encode_base64(std::string_view bytes);

}  // namespace vexlo
