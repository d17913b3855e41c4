/*
 * Parses semantic versions and puts them in a total order. parse_version cuts the text into
 * numbers, pre-release and build parts and validates each; the comparison later splits the stored
 * parts at their dots again and relies on that validation. Two narrower entry points sit beside
 * it: parse_canonical_version also limits the length and requires an exact round trip, and
 * is_strict_semver accepts three numbers only.
 */
#include "vexlo/updater/semver.h"

#include <charconv>
#include <vector>

namespace vexlo::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  // An empty part is not a number, so callers need no check of their own.
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// A number without leading zeros that fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  // "0" passes and "01" does not.
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number past 64 bits, such as 18446744073709551616, fails here rather than wrapping.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  // There is always at least one part, and empty ones are kept: "1..2" gives "1", "" and "2". The
  // validators depend on this to refuse stray dots.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return false;
    for (char c : id)
      if (!is_ident_char(c)) return false;
    // With the flag set, an all-digit identifier must also fit 64 bits. "rc.01" is thus refused as
    // a pre-release but accepted as build metadata.
    if (numeric_without_leading_zero && all_digits(id) && !parse_number(id)) return false;
  }
  return true;
}

// Numeric identifiers rank below alphanumeric ones and compare by value;
// alphanumeric ones compare by ASCII bytes; a shorter list that is a prefix
// of a longer one ranks below it. Build metadata may carry leading zeros, so
// equal numeric values fall back to their texts to keep the order total.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an && bn) {
    // For an all-zero text the search returns npos, and min turns that into the full length,
    // leaving an empty view.
    std::string_view as = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    std::string_view bs = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    // Without leading zeros the longer number is larger, and equal lengths compare as text. This
    // needs no conversion, so build numbers of any length work: 10 beats 9 by length. 007 and 7
    // tie here and are told apart by the last comparison.
    if (as.size() != bs.size()) return as.size() <=> bs.size();
    if (auto c = as.compare(bs); c != 0) return c <=> 0;
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b) {
  const auto pa = split_dots(a);
  const auto pb = split_dots(b);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i)
    if (auto c = compare_identifier(pa[i], pb[i]); c != 0) return c;
  return pa.size() <=> pb.size();
}

}  // namespace

std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (!a.pre.empty())
    if (auto c = compare_identifier_lists(a.pre, b.pre); c != 0) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  if (!a.build.empty()) return compare_identifier_lists(a.build, b.build);
  return std::strong_ordering::equal;
}

std::optional<Version> parse_version(std::string_view text) {
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  // The plus is looked for first because build metadata may contain dashes: in 1.2.3+a-b the dash
  // belongs to the build part and there is no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // The first dash splits, so later ones stay in the pre-release: 1.0.0-a-b gives "a-b".
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  const auto numbers = split_dots(core);
  if (numbers.size() != 3) return std::nullopt;
  Version v;
  auto major = parse_number(numbers[0]);
  auto minor = parse_number(numbers[1]);
  auto patch = parse_number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  // The flag tells an absent part from an empty one: "1.0.0-" gets here with an empty pre and is
  // refused.
  if (has_pre) {
    if (!valid_identifiers(pre, true)) return std::nullopt;
    v.pre = std::string(pre);
  }
  if (has_build) {
    if (!valid_identifiers(build, false)) return std::nullopt;
    v.build = std::string(build);
  }
  return v;
}

std::optional<Version> parse_canonical_version(std::string_view text) {
  if (text.size() > kMaxVersionBytes) return std::nullopt;
  auto v = parse_version(text);
  if (!v || v->to_string() != text) return std::nullopt;
  return v;
}

bool is_strict_semver(std::string_view text) {
  const auto parts = split_dots(text);
  if (parts.size() != 3) return false;
  for (std::string_view p : parts)
    if (!parse_number(p)) return false;
  return true;
}

}  // namespace vexlo::updater
