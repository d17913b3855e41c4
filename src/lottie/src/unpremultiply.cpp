// Premultiplied ARGB32 to straight RGBA. A plain per-pixel loop costs as
// much as the render itself: clear and opaque pixels, the bulk of a title
// card, take a vector path; the rest divide by table lookup.
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vexlo/lottie/canvas.h"

namespace vexlo::lottie {
namespace {

struct Table {
  // value[a][c] = round(c · 255 / a), capped at 255.
  std::array<std::array<std::uint8_t, 256>, 256> value{};
  Table() {
    for (unsigned a = 1; a < 256; ++a) {
      for (unsigned c = 0; c < 256; ++c) {
        const unsigned v = (c * 255 + a / 2) / a;
        value[a][c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
      }
    }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

}  // namespace

namespace {

void unpremultiply_one(const Table& t, std::uint32_t p, std::uint8_t* out) {
  const std::uint32_t a = p >> 24;
  if (a == 0) {
    std::memset(out, 0, 4);
    return;
  }
  const std::uint8_t r = static_cast<std::uint8_t>(p >> 16), g = static_cast<std::uint8_t>(p >> 8),
                     b = static_cast<std::uint8_t>(p);
  if (a == 255) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
  } else {
    const auto& row = t.value[a];
    out[0] = row[r];
    out[1] = row[g];
    out[2] = row[b];
  }
  out[3] = static_cast<std::uint8_t>(a);
}

}  // namespace

#if defined(__SSE2__)
namespace {

// Straight colour of four translucent pixels: each channel c becomes
// c·255 ÷ a rounded half up, by one correctly rounded division (the same
// results as the table: a tie lands exactly on .5).
__m128i unpremultiply_four(__m128i v) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i a = _mm_srli_epi32(v, 24);
  const __m128 af = _mm_cvtepi32_ps(a);
  const __m128 visible = _mm_cmpgt_ps(af, _mm_setzero_ps());
  const __m128 safe_a = _mm_or_ps(_mm_and_ps(visible, af), _mm_andnot_ps(visible, _mm_set1_ps(1.0f)));
  const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  const auto channel = [&](int shift) {
    const __m128 c = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, shift), low));
    __m128 x = _mm_add_ps(_mm_div_ps(_mm_mul_ps(c, k255), safe_a), half);
    x = _mm_and_ps(_mm_min_ps(x, _mm_set1_ps(255.0f)), visible);
    return _mm_cvttps_epi32(x);
  };
  const __m128i r = channel(16), g = channel(8), b = channel(0);
  return _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)), _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(a, 24)));
}

}  // namespace
#endif

void unpremultiply_argb32(const std::uint32_t* in, std::uint8_t* out, std::size_t count) {
  const Table& t = table();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time. Clear and opaque runs, most of a title card, need
  // only a store or a swap of red and blue. The four pixels are loaded before
  // they are stored, so `in` and `out` may be the same memory.
  const bool in_place = static_cast<const void*>(in) == static_cast<const void*>(out);
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i green_alpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i result;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, zero)) == 0xFFFF) {
      // Clear pixels are the same in both forms: converting in place, the
      // write is skipped, and a mostly empty frame is only read.
      if (in_place) continue;
      result = zero;
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)) == 0xFFFF) {
      const __m128i red = _mm_and_si128(_mm_srli_epi32(v, 16), low);
      const __m128i blue = _mm_slli_epi32(_mm_and_si128(v, low), 16);
      result = _mm_or_si128(_mm_and_si128(v, green_alpha), _mm_or_si128(red, blue));
    } else {
      result = unpremultiply_four(v);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), result);
  }
#endif
  for (; i < count; ++i) {
    std::uint32_t p;
    std::memcpy(&p, reinterpret_cast<const unsigned char*>(in) + i * 4, 4);
    unpremultiply_one(t, p, out + i * 4);
  }
}

}  // namespace vexlo::lottie
