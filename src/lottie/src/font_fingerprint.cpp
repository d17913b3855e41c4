// SipHash-1-3 with a zero key: the registry's content fingerprint, cheap on
// the 64 MiB a font may have and stable across runs.
#include <cstdint>
#include <cstring>

#include "vexlo/lottie/fonts.h"

namespace vexlo::lottie {
namespace {

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
                v3 = 0x7465646279746573ull;

  // `b` must lie in 1..63: a shift by 64 would be undefined. The callers pass constants from 13 to
  // 32.
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  // The word enters v3 before the round and v0 after it; both steps and their order determine the
  // hash.
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Streams bytes into 8-byte little-endian words.
struct SipStream {
  SipState state;
  unsigned char tail[8] = {};
  std::size_t tail_len = 0;
  std::uint64_t total = 0;

  // Assembles the word byte by byte, so the result depends on neither the host's byte order nor
  // the alignment of `p`.
  static std::uint64_t load_le(const unsigned char* p) {
    std::uint64_t m = 0;
    for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
    return m;
  }
  // Between calls `tail` holds 0 to 7 bytes. A partial word is completed first; whole words are
  // then read straight from the input, and the rest waits in `tail`.
  void feed(const unsigned char* p, std::size_t n) {
    total += n;
    while (n > 0 && tail_len > 0 && tail_len < 8) {
      tail[tail_len++] = *p++;
      --n;
      if (tail_len == 8) { state.absorb(load_le(tail)); tail_len = 0; }
    }
    for (; n >= 8; p += 8, n -= 8) state.absorb(load_le(p));
    for (; n > 0; --n) tail[tail_len++] = *p++;
  }
  std::uint64_t finish() {
    // The top byte takes the total length modulo 256, and up to seven tail bytes fill the bits
    // below. With 11 bytes fed, it is 0x0B above three tail bytes.
    std::uint64_t b = total << 56;
    for (std::size_t i = 0; i < tail_len; ++i) b |= static_cast<std::uint64_t>(tail[i]) << (8 * i);
    state.absorb(b);
    state.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
  }
};

}  // namespace

std::uint64_t lottie_font_fingerprint(std::string_view bytes) {
  SipStream s;
  unsigned char len[8];
  std::uint64_t n = bytes.size();
  // The length goes in as a full 8-byte prefix, which leaves `tail` empty, so the font's words
  // need no buffering.
  for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(n >> (8 * i));
  s.feed(len, 8);
  s.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return s.finish();
}

}  // namespace vexlo::lottie
