/*
 * Converts media values to and from text: nanosecond counts to plain decimal digits and back, and
 * path bytes to valid UTF-8. The number parser accepts just the form the writer produces, so each
 * value has a single spelling.
 */
#include "vexlo/media/media_types.h"

#include <algorithm>

namespace vexlo::media {

std::string nanos_text(UnixNanos value) {
  if (value == 0) return "0";
  std::string out;
  while (value != 0) {
    out.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<UnixNanos> parse_nanos(std::string_view digits) {
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  const UnixNanos max = ~static_cast<UnixNanos>(0);
  UnixNanos value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<unsigned>(c - '0');
    // Tests for overflow before multiplying. With a maximum of 255, value 25 and digit 6 give (255
    // - 6) / 10 = 24 and are refused, while digit 5 gives 25 and passes.
    if (value > (max - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::string path_text(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  const auto* p = reinterpret_cast<const unsigned char*>(path.data());
  std::size_t i = 0, n = path.size();
  while (i < n) {
    unsigned char c = p[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    bool valid = len != 0 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) valid = (p[i + k] & 0xc0) == 0x80;
    if (valid && len > 1) {
      std::uint32_t cp = c & (0xff >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3f);
      // A character spelled in more bytes than it needs is refused: C0 80 decodes to 0, which fits
      // in one byte.
      bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
      valid = !overlong && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
    }
    if (valid) {
      out.append(path.substr(i, len));
      i += len;
    } else {
      // Each bad byte becomes one U+FFFD and the scan moves on by one byte, so a valid character
      // right after it is still found.
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

}  // namespace vexlo::media
