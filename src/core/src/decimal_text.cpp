/*
 * Converts between decimal text and numbers with the locale-independent from_chars and to_chars.
 * The whole-text parsers refuse trailing characters, while the leading form stops at the first one
 * that does not belong. Malformed or out-of-range input gives an empty optional.
 */
#include "vexlo/core/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

namespace vexlo {
namespace {

// Keeps out the "inf" and "nan" that from_chars would accept. One sign may come first, so "-.5"
// passes and "+-5" does not.
bool starts_decimal(std::string_view text) {
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '.');
}

// The number at the start of `text` and how many characters it took.
std::optional<std::pair<double, std::size_t>> read_decimal(std::string_view text) {
  if (!starts_decimal(text)) return std::nullopt;
  // from_chars takes no "+"; the sign is the text's own otherwise.
  const std::size_t skip = text.starts_with('+') ? 1 : 0;
  const char* first = text.data() + skip;
  double v = 0;
  auto [end, ec] = std::from_chars(first, text.data() + text.size(), v, std::chars_format::general);
  if (ec != std::errc()) return std::nullopt;
  // Measured from the start of the text, so a skipped "+" is counted: "+1.5s" gives 1.5 and 4. The
  // whole-text check compares this count with the text's size.
  return std::pair{v, static_cast<std::size_t>(end - text.data())};
}

}  // namespace

std::optional<std::uint64_t> parse_plus_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Both steps can overflow: for 18446744073709551616 the multiplication still fits and adding
    // the last 6 does not.
    if (__builtin_mul_overflow(out, 10u, &out) || __builtin_add_overflow(out, static_cast<unsigned>(c - '0'), &out))
      return std::nullopt;
  }
  return out;
}

std::optional<std::uint32_t> parse_plus_decimal_u32(std::string_view text) {
  const auto wide = parse_plus_decimal(text);
  if (!wide || *wide > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*wide);
}

std::optional<double> parse_float_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  // No check on the first character here, so unlike the decimal forms this one also reads "inf"
  // and "nan".
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<double> parse_decimal_text(std::string_view text) {
  const auto read = read_decimal(text);
  if (!read || read->second != text.size()) return std::nullopt;
  return read->first;
}

std::optional<double> leading_decimal(std::string_view text) {
  const auto read = read_decimal(text);
  if (!read) return std::nullopt;
  return read->first;
}

std::string fixed_decimal(double value, int digits) {
  // The widest double in fixed form has 309 integral digits, then the point
  // and at most 30 more.
  char buffer[400];
  // Clamping the digits keeps the longest result, sign included, at 341 characters, within the
  // buffer. 2.5 with 2 digits gives "2.50"; a negative count acts as 0.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(digits, 0, 30));
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

}  // namespace vexlo
