/*
 * Turns bytes into padded base64 through OpenSSL and reads it back with a strict decoder of its
 * own. The decoder takes one spelling per value: it refuses white space, missing or misplaced
 * padding and stray bits in the last symbol.
 */
#include "vexlo/core/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>

namespace vexlo {

std::string encode_base64(std::string_view bytes) {
  // OpenSSL takes an int length: encode in whole groups of three bytes so
  // that the pieces join into one unbroken text.
  constexpr std::size_t kChunk = 3 * 1024 * 1024;
  // Four characters for each started group of three bytes, plus one because EVP_EncodeBlock ends
  // its output with a NUL; the resize below drops that byte.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                        reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                                        static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

// The "=" sign gives -1 too, so the decoder has to deal with padding before it asks here.
int base64_sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Result<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return make_error(kBase64ErrorCode, "Invalid padding");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      // Padding counts only in the last two places of the final group. Once one is seen, any other
      // symbol is refused: "AA=A" fails at offset 3.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0 || (v[k] = base64_sextet(c)) < 0)
        return make_error(kBase64ErrorCode, "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(i + k) + ".");
    }
    // "QQ==" gives n = 0x410000, whose low 16 bits are clear, and decodes to "A"; "QR==" gives
    // 0x411000 and is refused at offset 1.
    const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
    // Canonical form: the bits that padding leaves over must be zero.
    if ((pad == 1 && (n & 0xFF)) || (pad == 2 && (n & 0xFFFF)))
      return make_error(kBase64ErrorCode, "Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[i + 3 - pad])) +
                                         ", offset " + std::to_string(i + 3 - pad) + ".");
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

}  // namespace vexlo
