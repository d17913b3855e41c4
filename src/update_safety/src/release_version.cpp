/*
 * Accepts a version text only when it is exactly three dot-separated decimal numbers, each without
 * leading zeros and within 64 bits.
 */
#include "vexlo/update_safety/release_version.h"

#include <cstdint>
#include <limits>

namespace vexlo::update_safety {
namespace {

bool strict_part(std::string_view part) {
  if (part.empty()) return false;
  if (part.size() > 1 && part.front() == '0') return false;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps: after 1844674407370955161 a digit 5 still
    // fits, while a digit 6 is refused.
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

bool is_strict_semver(std::string_view text) {
  int parts = 0;
  for (;;) {
    const std::size_t dot = text.find('.');
    // With no dot left, substr takes the whole rest; "1.2." fails on its empty last part.
    if (!strict_part(text.substr(0, dot))) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 3;
}

}  // namespace vexlo::update_safety
