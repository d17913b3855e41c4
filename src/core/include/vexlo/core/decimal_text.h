#pragma once
// Numbers read from and written for files, command lines, protocols and
// other programs. These never follow the process's locale: a Russian or
// German one would otherwise write and read "12,5" where every tool and file
// means "12.5". Nothing else in the program turns a fractional number into
// text or back (besides the JSON writer); a check in the tests holds to that.
#include <cstdint>
#include <optional>
#include <string>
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
// A decimal number written in full: an optional sign, digits with at most
// one point, an optional exponent ("12.345", "-3e2", "+.5"), nothing before
// or after it; none otherwise ("", "inf", "nan", "0x1p3", " 2", "2,5").
std::optional<double> parse_decimal_text(std::string_view text);
// The decimal number, in the same form, at the very start of `text`,
// whatever follows it ("96\n*.x: y" gives 96); none when `text` does not
// start with one.
std::optional<double> leading_decimal(std::string_view text);
// `value` with exactly `digits` (0 to 30) digits after a point, rounded as
// "%.*f" rounds in the "C" locale: fixed_decimal(640, 3) is "640.000".
std::string fixed_decimal(double value, int digits);

}  // namespace vexlo
