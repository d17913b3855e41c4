// The shade of the card's shadows over the backdrop beside and beyond its
// straight sides, once per column and once per row.
#include <algorithm>
#include <cmath>

#include "layer_kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexlo::nle::scene {

LayerKernel::Shade LayerKernel::shade_of(float outer_d, float inner_d, float near_step, float far_step) const {
  const float own = outer_d * scale;
  if (own > far_reach) return {kBackdropOnly, 0};
  // Neither edge reaches into the pixel: no share of the source and no
  // housing ring (edge_coverage's first two answers).
  const auto off_edge = [&](float d) { return !(d <= -footprint) && d >= footprint; };
  if (!off_edge(inner_d) || (std::round(s.style.z) >= 2 && !off_edge(outer_d))) return {};
  const float near = shadow_share(s.shadowNear, near_step, own);
  const float far = shadow_share(s.shadowFar, far_step, own);
  return {kShaded, saturate(1 - (1 - near) * (1 - far))};
}

void LayerKernel::build_side_shades() {
  shape_shows[kNearShadow] = s.shadowNear.w != 0;
  shape_shows[kFarShadow] = s.shadowFar.w != 0;
  const std::size_t width = sdf_columns[kOuter].q.size();
  side_shades.assign(width, Shade{});
  middle_columns.assign(width, 0);
  // Any y within the straight sides gives the same distances there.
  const SdfAxis straight{-1, 0, 0};
  const auto distance = [&](int i, std::size_t x) {
    const SdfColumns& c = sdf_columns[i];
    return sdf_from(i, c.q[x], c.k[x], c.power[x], straight);
  };
  for (std::size_t x = 0; x < width; ++x) {
    bool beside = true, within = true;
    for (int i = 0; i < 4; ++i) {
      if (!shape_shows[i]) continue;
      const SdfColumns& c = sdf_columns[i];
      beside = beside && c.k[x] > 0;
      within = within && c.k[x] == 0 && c.q[x] <= 0;
    }
    middle_columns[x] = within;
    if (!beside) continue;
    side_shades[x] = shade_of(distance(kOuter, x), distance(kInner, x), sdf_columns[kNearShadow].step[x],
                              sdf_columns[kFarShadow].step[x]);
  }
}

}  // namespace vexlo::nle::scene

namespace vexlo::nle::scene {

namespace {

#if defined(__SSE2__)
// saturate on four lanes: NaN to 0; a zero's sign may differ, which no
// later step of the pixel's colour can tell.
inline __m128 saturate4(__m128 v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }

// One channel's bilinear texel blend on four lanes, as bilinear_at blends.
inline __m128 blend4(__m128 a, __m128 b, __m128 c, __m128 d, __m128 ax, __m128 ay) {
  const __m128 upper = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), ax));
  const __m128 lower = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(d, c), ax));
  return _mm_add_ps(upper, _mm_mul_ps(_mm_sub_ps(lower, upper), ay));
}
#endif

}  // namespace

std::uint32_t LayerKernel::shaded_run(const SdfRow& sdf, const BackdropRow& r, std::uint32_t x, std::uint32_t end,
                                      std::uint8_t* out) const {
#if defined(__SSE2__)
  if (!backdrop_columns || s.renderPolicy.z >= 0.5f) return x;
  const float weight = saturate(s.composition.x);
  const SceneTexture* t = backdrop_texture == &kNoTexture ? nullptr : backdrop_texture;
  if (t != nullptr && !(r.y0 >= 0 && r.y0 + 1 < int(t->height))) return x;
  const std::uint8_t* upper_row = t ? t->bgra + std::size_t(r.y0) * t->width * 4 : nullptr;
  const std::uint8_t* lower_row = t ? upper_row + std::size_t(t->width) * 4 : nullptr;
  const __m128 k = _mm_set1_ps(1.0f / 255.0f), zero = _mm_setzero_ps(), w = _mm_set1_ps(weight);
  const __m128 gy = _mm_set1_ps(r.gradient_y), den = _mm_set1_ps(gradient_denominator), half = _mm_set1_ps(0.5f);
  const __m128 z = _mm_set1_ps(saturate(s.composition.z)), ay = _mm_set1_ps(r.ay), full = _mm_set1_ps(255.0f);
  const __m128 from[3] = {_mm_set1_ps(s.background.x), _mm_set1_ps(s.background.y), _mm_set1_ps(s.background.z)};
  const __m128 to[3] = {_mm_set1_ps(s.backgroundEnd.x), _mm_set1_ps(s.backgroundEnd.y),
                        _mm_set1_ps(s.backgroundEnd.z)};
  for (; x + 4 <= end; x += 4) {
    alignas(16) float amounts[4];
    bool shaded = true;
    for (std::uint32_t i = 0; i < 4 && shaded; ++i) {
      const Shade shade = shade_at(x + i, sdf);
      const int x0 = t ? backdrop_x0[x + i] : 0;
      shaded = shade.kind != kNoShade && (t == nullptr || (x0 >= 0 && x0 + 1 < int(t->width)));
      amounts[i] = shade.kind == kShaded ? shade.amount : -1.0f;
    }
    if (!shaded) break;
    // monitor_backdrop_at: the gradient's amount, its colour, the texture
    // over it.
    const __m128 amount =
        saturate4(_mm_add_ps(half, _mm_div_ps(_mm_add_ps(_mm_loadu_ps(&gradient_x[x]), gy), den)));
    const __m128 along = _mm_mul_ps(amount, z);
    __m128 colour[3];
    for (int c = 0; c < 3; ++c) colour[c] = _mm_add_ps(from[c], _mm_mul_ps(_mm_sub_ps(to[c], from[c]), along));
    if (weight > 0) {
      __m128 texel[3] = {zero, zero, zero};
      if (t != nullptr) {
        alignas(16) float v[4][4][3];  // corner, lane, channel (r, g, b)
        for (std::uint32_t i = 0; i < 4; ++i) {
          const std::size_t at = std::size_t(backdrop_x0[x + i]) * 4;
          const std::uint8_t* corner[4] = {upper_row + at, upper_row + at + 4, lower_row + at, lower_row + at + 4};
          for (int j = 0; j < 4; ++j)
            for (int c = 0; c < 3; ++c) v[j][i][c] = float(corner[j][2 - c]);
        }
        const __m128 ax = _mm_loadu_ps(&backdrop_ax[x]);
        for (int c = 0; c < 3; ++c) {
          const auto lane = [&](int j) {
            return _mm_mul_ps(_mm_setr_ps(v[j][0][c], v[j][1][c], v[j][2][c], v[j][3][c]), k);
          };
          texel[c] = blend4(lane(0), lane(1), lane(2), lane(3), ax, ay);
        }
      }
      for (int c = 0; c < 3; ++c) colour[c] = _mm_add_ps(colour[c], _mm_mul_ps(_mm_sub_ps(texel[c], colour[c]), w));
    }
    // The shadows' share, lerp towards black; a lane that is backdrop only
    // keeps its colour.
    const __m128 share = _mm_load_ps(amounts);
    const __m128 keep = _mm_cmplt_ps(share, zero);
    for (int c = 0; c < 3; ++c) {
      const __m128 dark = _mm_add_ps(colour[c], _mm_mul_ps(_mm_sub_ps(zero, colour[c]), share));
      colour[c] = _mm_or_ps(_mm_and_ps(keep, colour[c]), _mm_andnot_ps(keep, dark));
    }
    // store(saturate(colour)): round(v * 255) of the saturated value.
    alignas(16) std::int32_t code[3][4];
    for (int c = 0; c < 3; ++c)
      _mm_store_si128(reinterpret_cast<__m128i*>(code[c]),
                      _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(saturate4(colour[c]), full), half)));
    for (std::uint32_t i = 0; i < 4; ++i) {
      std::uint8_t* d = out + std::size_t(x + i) * 4;
      d[0] = std::uint8_t(code[2][i]);
      d[1] = std::uint8_t(code[1][i]);
      d[2] = std::uint8_t(code[0][i]);
      d[3] = 255;
    }
  }
#else
  (void)sdf, (void)r, (void)end, (void)out;
#endif
  return x;
}

}  // namespace vexlo::nle::scene
