#include "vexlo/core/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>

namespace vexlo {

std::string encode_base64(std::string_view bytes) {
  // OpenSSL takes an int length: encode in whole groups of three bytes so
  // that the pieces join into one unbroken text.
  constexpr std::size_t kChunk = 3 * 1024 * 1024;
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

}  // namespace vexlo
