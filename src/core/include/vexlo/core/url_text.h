#pragma once
// Text for URLs: one query or path component.
#include <string>
#include <string_view>

namespace vexlo {

// Every byte but ASCII letters, digits and "-", ".", "_", "~" as "%" and two
// upper-case hexadecimal digits (RFC 3986 unreserved characters stay), so
// the result can stand as a query value whatever the input holds.
std::string percent_encode_component(std::string_view bytes);

}  // namespace vexlo
