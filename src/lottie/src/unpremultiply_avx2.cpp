// Eight pixels at a time where the processor has AVX2 (checked at run
// time; the rest of the build stays on the baseline instruction set). The
// same steps and arithmetic as the SSE2 path, on twice the width: the frame
// conversion is bound by reading the frame, and wider loads read it faster.
#include "unpremultiply_paths.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VEXLO_AVX2 __attribute__((target("avx2")))

namespace vexlo::lottie::unpremultiply {
namespace {

VEXLO_AVX2 bool all_equal(__m256i x, __m256i y) {
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(x, y)) == -1;
}

VEXLO_AVX2 __m256i channel(__m256i v, int shift, __m256 scale, __m256 visible) {
  const __m256 c = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, shift), _mm256_set1_epi32(0xFF)));
  const __m256 x = _mm256_add_ps(_mm256_mul_ps(c, scale), _mm256_set1_ps(0.5f + 1.0f / 1024.0f));
  return _mm256_cvttps_epi32(_mm256_and_ps(_mm256_min_ps(x, _mm256_set1_ps(255.0f)), visible));
}

// c·255 ÷ a rounded half up with one division per eight pixels; see the
// SSE2 path for why the bias over the half gives the exact quotient's
// rounding.
VEXLO_AVX2 __m256i unpremultiply_eight(__m256i v) {
  const __m256i a = _mm256_srli_epi32(v, 24);
  const __m256 af = _mm256_cvtepi32_ps(a);
  const __m256 visible = _mm256_cmp_ps(af, _mm256_setzero_ps(), _CMP_GT_OQ);
  const __m256 scale = _mm256_div_ps(_mm256_set1_ps(255.0f), _mm256_blendv_ps(_mm256_set1_ps(1.0f), af, visible));
  const __m256i r = channel(v, 16, scale, visible), g = channel(v, 8, scale, visible),
                b = channel(v, 0, scale, visible);
  return _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                         _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_slli_epi32(a, 24)));
}

// Keeps the last translucent conversion while a flat fill repeats it.
struct EightPixels {
  __m256i last_in, last_out;

  VEXLO_AVX2 EightPixels() : last_in(_mm256_setzero_si256()), last_out(_mm256_setzero_si256()) {}

  VEXLO_AVX2 __m256i convert(__m256i v) {
    if (_mm256_testz_si256(v, v)) return v;
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    if (all_equal(_mm256_and_si256(v, alpha), alpha)) {
      // ARGB words to R, G, B, A bytes: a byte shuffle within each pixel.
      const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5,
                                             4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
      return _mm256_shuffle_epi8(v, order);
    }
    if (!all_equal(v, last_in)) {
      last_in = v;
      last_out = unpremultiply_eight(v);
    }
    return last_out;
  }
};

VEXLO_AVX2 __m256i load(const std::uint32_t* in, std::size_t at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
}

VEXLO_AVX2 void store(std::uint8_t* out, std::size_t at, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at * 4), v);
}

}  // namespace

bool avx2_supported() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Thirty-two pixels (two cache lines) at a time, then eight.
VEXLO_AVX2 std::size_t convert_avx2(const std::uint32_t* in, std::uint8_t* out, std::size_t count) {
  const bool in_place = static_cast<const void*>(in) == static_cast<const void*>(out);
  EightPixels eight;
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i v0 = load(in, i), v1 = load(in, i + 8), v2 = load(in, i + 16), v3 = load(in, i + 24);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(v0, v1), _mm256_or_si256(v2, v3));
    if (_mm256_testz_si256(any, any)) {
      if (in_place) continue;
      const __m256i zero = _mm256_setzero_si256();
      store(out, i, zero);
      store(out, i + 8, zero);
      store(out, i + 16, zero);
      store(out, i + 24, zero);
      continue;
    }
    const __m256i r0 = eight.convert(v0), r1 = eight.convert(v1), r2 = eight.convert(v2), r3 = eight.convert(v3);
    store(out, i, r0);
    store(out, i + 8, r1);
    store(out, i + 16, r2);
    store(out, i + 24, r3);
  }
  for (; i + 8 <= count; i += 8) store(out, i, eight.convert(load(in, i)));
  _mm256_zeroupper();
  return i;
}

}  // namespace vexlo::lottie::unpremultiply

#else

namespace vexlo::lottie::unpremultiply {
bool avx2_supported() { return false; }
std::size_t convert_avx2(const std::uint32_t*, std::uint8_t*, std::size_t) { return 0; }
}  // namespace vexlo::lottie::unpremultiply

#endif
