// Relative image paths only: no schemes, drives, streams, parents or device
// names, so a resolver can join the components under its folder safely.
#include <cstdio>

#include "vexlo/core/text.h"
#include "vexlo/lottie/assets.h"

namespace vexlo::lottie {
namespace {

using PathResult = Result<std::vector<std::string>>;

Error refuse(std::string reason) { return asset_refusal(std::move(reason)); }

// The character starting at byte i, in the single-quoted debug form.
std::string quoted_char(std::string_view path, std::size_t i, std::size_t len) {
  const auto c = static_cast<unsigned char>(path[i]);
  char buf[24];
  if (len == 1 && (c < 0x20 || c == 0x7F)) {
    std::snprintf(buf, sizeof(buf), "'\\u{%x}'", c);
    return buf;
  }
  if (len == 2 && c == 0xC2) {
    std::snprintf(buf, sizeof(buf), "'\\u{%x}'", static_cast<unsigned char>(path[i + 1]));
    return buf;
  }
  return "'" + std::string(path.substr(i, len)) + "'";
}

// A byte that starts no UTF-8 sequence counts as one, so the scan over a path always moves
// forward.
std::size_t char_length(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  return (c & 0xF8) == 0xF0 ? 4 : 1;
}

bool is_forbidden(std::string_view path, std::size_t i) {
  const auto c = static_cast<unsigned char>(path[i]);
  if (c < 0x20 || c == 0x7F || c == '#' || c == '%' || c == ':' || c == '?') return true;
  // C2 80 to C2 9F are the control characters U+0080 to U+009F; the size check keeps a C2 at the
  // very end from reading past the path.
  return c == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) <= 0x9F;
}

bool is_device_name(std::string_view component) {
  // Windows ignores the extension and the case of a device name, so "NUL.txt" is compared as
  // "nul".
  const std::string stem = ascii_lower(component.substr(0, component.find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || stem == "conin$" || stem == "conout$") {
    return true;
  }
  // The length test keeps ordinary names such as "com10" or "compass" allowed, while "com1" and
  // "LPT9.png" are refused.
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

PathResult validate_lottie_asset_path(std::string_view path) {
  if (path.empty()) return refuse("empty asset path");
  if (path.size() > kMaxAssetPathBytes) {
    return refuse("asset path longer than " + std::to_string(kMaxAssetPathBytes) + " bytes");
  }
  for (std::size_t i = 0; i < path.size();) {
    // A sequence cut off by the end of the path is shortened to the bytes that remain, so
    // quoted_char stays in bounds.
    const std::size_t len = std::min(char_length(static_cast<unsigned char>(path[i])), path.size() - i);
    if (is_forbidden(path, i)) {
      return refuse("asset path contains " + quoted_char(path, i, len) +
                    " (URLs, schemes, drive letters and streams are not allowed)");
    }
    i += len;
  }
  if (path[0] == '/' || path[0] == '\\') return refuse("absolute or UNC asset paths are not allowed");
  std::vector<std::string> components;
  std::size_t start = 0;
  // Using <= gives a trailing separator one last, empty component: for "a/" start reaches 2, the
  // path's size, and the next step to 3 ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view c = path.substr(start, end - start);
    start = end + 1;
    // Dropping these makes "./img//a.png" come out as "img" and "a.png".
    if (c.empty() || c == ".") continue;
    // Tested before the trailing-dot rule, which would also catch ".." but with a less exact
    // message.
    if (c == "..") return refuse("parent-directory (`..`) components are not allowed");
    // Windows strips trailing dots and spaces, so "a.png." would open "a.png" under a second
    // spelling.
    if (c.back() == '.' || c.back() == ' ') {
      return refuse("path component " + debug_quoted(c) + " ends with '.' or space");
    }
    if (is_device_name(c)) return refuse("path component " + debug_quoted(c) + " is a reserved device name");
    components.emplace_back(c);
  }
  // Reached by paths such as "." or "./", which are not empty but name nothing.
  if (components.empty()) return refuse("asset path has no file component");
  return components;
}

std::string reject_external_lottie_asset(const std::vector<std::string>& components) {
  std::string joined;
  for (const std::string& c : components) joined += (joined.empty() ? "" : "/") + c;
  return "external asset " + debug_quoted(joined) + " not allowed (no asset directory configured)";
}

Result<std::string> RejectExternalLottieAssets::resolve(
    const std::vector<std::string>& components) const {
  // Refuses whatever the components are; the joined path serves only the message.
  return asset_refusal(reject_external_lottie_asset(components));
}

}  // namespace vexlo::lottie
