#pragma once
// Whole numbers written by other programs and pages as text.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexlo {

// ASCII digits with at most one leading "+", nothing else, within 64 bits;
// none otherwise ("", "+", "-1", "4 2", 18446744073709551616).
std::optional<std::uint64_t> parse_plus_decimal(std::string_view text);
// The same, within 32 bits.
std::optional<std::uint32_t> parse_plus_decimal_u32(std::string_view text);
// A floating-point number written in full ("1.5", "+2", "-3e2", "inf"),
// nothing before or after it; none otherwise ("", "1.5x", " 2").
std::optional<double> parse_float_text(std::string_view text);

}  // namespace vexlo
