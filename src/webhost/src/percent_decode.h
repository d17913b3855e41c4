#pragma once
// Percent-decoding of URL parts shared by the asset server and the bridge.

#include <string>
#include <string_view>

namespace vexlo::webhost {

// "%hh" (either case) becomes its byte; a "%" not followed by two hex digits
// stays as it is. The result may be any bytes, valid UTF-8 or not.
std::string percent_decode_bytes(std::string_view in);

}  // namespace vexlo::webhost
