// Premultiplied ARGB32 to straight RGBA. A plain per-pixel loop costs as
// much as the render itself: the vector paths handle clear, opaque and
// translucent pixels; the table serves the last few pixels of a run.
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "unpremultiply_paths.h"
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
// c·255 ÷ a rounded half up, exactly as the table gives it, with one
// division per four pixels. The products c·(255 ÷ a) lie within 4·10⁻⁵ of
// the exact quotient wherever it matters (up to 256; above, the result is
// capped), and an exact quotient that is not a tie lies at least 1 ÷ 510
// from the next rounding boundary: a bias of 1 ÷ 1024 over the half lifts
// ties to the upper side and moves no other value across a boundary.
__m128i unpremultiply_four(__m128i v) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i a = _mm_srli_epi32(v, 24);
  const __m128 af = _mm_cvtepi32_ps(a);
  const __m128 visible = _mm_cmpgt_ps(af, _mm_setzero_ps());
  const __m128 safe_a = _mm_or_ps(_mm_and_ps(visible, af), _mm_andnot_ps(visible, _mm_set1_ps(1.0f)));
  const __m128 scale = _mm_div_ps(_mm_set1_ps(255.0f), safe_a);
  const __m128 bias = _mm_set1_ps(0.5f + 1.0f / 1024.0f), cap = _mm_set1_ps(255.0f);
  const auto channel = [&](int shift) {
    const __m128 c = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, shift), low));
    const __m128 x = _mm_and_ps(_mm_min_ps(_mm_add_ps(_mm_mul_ps(c, scale), bias), cap), visible);
    return _mm_cvttps_epi32(x);
  };
  const __m128i r = channel(16), g = channel(8), b = channel(0);
  return _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)), _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(a, 24)));
}

bool all_equal(__m128i x, __m128i y) { return _mm_movemask_epi8(_mm_cmpeq_epi32(x, y)) == 0xFFFF; }

// Four pixels in any mix. A flat translucent fill repeats the same four
// words across its rows: the last translucent conversion is kept and reused
// while the input repeats (its start, clear in and clear out, is a true pair).
struct FourPixels {
  __m128i last_in = _mm_setzero_si128(), last_out = _mm_setzero_si128();

  __m128i convert(__m128i v) {
    if (all_equal(v, _mm_setzero_si128())) return v;
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    if (all_equal(_mm_and_si128(v, alpha), alpha)) {
      const __m128i low = _mm_set1_epi32(0xFF);
      const __m128i red = _mm_and_si128(_mm_srli_epi32(v, 16), low);
      const __m128i blue = _mm_slli_epi32(_mm_and_si128(v, low), 16);
      return _mm_or_si128(_mm_and_si128(v, _mm_set1_epi32(static_cast<int>(0xFF00FF00u))), _mm_or_si128(red, blue));
    }
    if (!all_equal(v, last_in)) {
      last_in = v;
      last_out = unpremultiply_four(v);
    }
    return last_out;
  }
};

}  // namespace
#endif

namespace unpremultiply {

std::size_t convert_sse2([[maybe_unused]] const std::uint32_t* in, [[maybe_unused]] std::uint8_t* out,
                         [[maybe_unused]] std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen pixels (one cache line) at a time, then four. Clear runs, most
  // of a title card, are found by one test per line and, converted in
  // place, are not written at all, so a mostly empty frame is only read;
  // opaque pixels need only a swap of red and blue. Pixels are loaded
  // before they are stored, so `in` and `out` may be the same memory.
  const bool in_place = static_cast<const void*>(in) == static_cast<const void*>(out);
  const __m128i zero = _mm_setzero_si128();
  const auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)); };
  const auto store = [&](std::size_t at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at * 4), v); };
  FourPixels four;
  for (; i + 16 <= count; i += 16) {
    const __m128i v0 = load(i), v1 = load(i + 4), v2 = load(i + 8), v3 = load(i + 12);
    if (all_equal(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3)), zero)) {
      if (in_place) continue;
      store(i, zero);
      store(i + 4, zero);
      store(i + 8, zero);
      store(i + 12, zero);
      continue;
    }
    const __m128i r0 = four.convert(v0), r1 = four.convert(v1), r2 = four.convert(v2), r3 = four.convert(v3);
    store(i, r0);
    store(i + 4, r1);
    store(i + 8, r2);
    store(i + 12, r3);
  }
  for (; i + 4 <= count; i += 4) store(i, four.convert(load(i)));
#endif
  return i;
}

bool available(Path path) {
  switch (path) {
    case Path::table:
      return true;
    case Path::sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case Path::avx2:
      return avx2_supported();
  }
  return false;
}

void convert_with(Path path, const std::uint32_t* in, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
  if (path == Path::avx2) i = convert_avx2(in, out, count);
  if (path != Path::table) i += convert_sse2(in + i, out + i * 4, count - i);
  const Table& t = table();
  for (; i < count; ++i) {
    std::uint32_t p;
    std::memcpy(&p, reinterpret_cast<const unsigned char*>(in) + i * 4, 4);
    unpremultiply_one(t, p, out + i * 4);
  }
}

}  // namespace unpremultiply

void unpremultiply_argb32(const std::uint32_t* in, std::uint8_t* out, std::size_t count) {
  using unpremultiply::Path;
  static const Path widest = unpremultiply::available(Path::avx2)   ? Path::avx2
                             : unpremultiply::available(Path::sse2) ? Path::sse2
                                                                    : Path::table;
  unpremultiply::convert_with(widest, in, out, count);
}

}  // namespace vexlo::lottie
