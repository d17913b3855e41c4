/*
 * Finds a key in a line and turns the number after it from seconds into whole microseconds.
 */
#include "vexlo/core/seconds_text.h"

#include <charconv>
#include <cmath>

namespace vexlo {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<std::int64_t> parse_seconds_after_key(std::string_view line, std::string_view key) {
  // The first occurrence counts and blanks after it are optional: with key "t=", both "t=1.5" and
  // "t= 1.5" give 1,500,000.
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + key.size());
  std::size_t start = 0;
  while (start < rest.size() && is_blank(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  const std::string_view token = rest.substr(start, end - start);
  if (token.empty()) return std::nullopt;
  double seconds = 0;
  // Fixed and scientific decimal forms only: no "inf", "nan" or hex floats.
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), seconds, std::chars_format::general);
  // The number must fill the token, so "1.5s" is refused.
  if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
  // The bounds come before the cast, because converting a double outside the integer's range is
  // undefined.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxParsedSeconds) return std::nullopt;
  return static_cast<std::int64_t>(std::round(seconds * 1'000'000.0));
}

}  // namespace vexlo
