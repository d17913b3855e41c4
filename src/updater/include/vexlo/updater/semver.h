#pragma once
// Semantic Versioning 2.0.0 versions as release texts use them: parsed
// strictly, printed back, ordered by precedence and then by build metadata
// so that two versions are equal only when every part is equal.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers after "-", empty when none
  std::string build;  // dot-separated identifiers after "+", empty when none

  std::string to_string() const;
  bool operator==(const Version&) const = default;
};

// Major, minor and patch numerically; then pre-release by SemVer precedence
// (no pre-release ranks above any); then build metadata (none ranks below
// any, identifiers compared like pre-release ones).
std::strong_ordering operator<=>(const Version& a, const Version& b);

inline constexpr std::size_t kMaxVersionBytes = 100;

// Strict SemVer 2.0.0: no leading zeros in numbers or numeric pre-release
// identifiers, no empty identifiers, numbers within 64 bits, no "v" prefix.
std::optional<Version> parse_version(std::string_view text);

// At most 100 bytes, parses, and prints back to exactly the same bytes.
std::optional<Version> parse_canonical_version(std::string_view text);

// MAJOR.MINOR.PATCH only: three decimal numbers, no leading zeros, each
// within 64 bits.
bool is_strict_semver(std::string_view text);

}  // namespace vexlo::updater
