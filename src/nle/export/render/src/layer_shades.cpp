// The shade of the card's shadows over the backdrop beside and beyond its
// straight sides, once per column and once per row.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "layer_kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexlo::nle::export_render::scene {

LayerKernel::Shade LayerKernel::shade_of(float outer_d, float inner_d, float near_step, float far_step) const {
  const float own = outer_d * scale;
  if (own > far_reach) return {kBackdropOnly, 0};
  // Neither edge reaches into the pixel: no share of the source and no
  // housing ring (edge_coverage's first two answers).
  if (!off_edge(inner_d)) return {};
  const float mode = std::round(s.style.z);
  if (mode >= 2 && !off_edge(outer_d)) {
    if (!(mode <= 3 && outer_d <= -footprint)) return {};
    return {kHoused, shadows_shade(own, near_step, far_step).amount};
  }
  return shadows_shade(own, near_step, far_step);
}

void LayerKernel::build_corner_bounds() {
  // Within these exponents a root moves by far less than the margins below.
  if (!(n > 0 && n < 100) || !std::isfinite(scale) || !std::isfinite(footprint) || !std::isfinite(far_reach)) return;
  // The sum of powers whose root leaves a distance of at least `d` (at most
  // with `above` false) from an edge of corner radius r, with 1 % of d and a
  // thousandth of a pixel to spare, and a thousandth of the sum besides.
  const auto sum_for = [&](double d, double r, bool above) {
    const double margin = above ? d * 1.01 + 0.001 : d * 0.99 - 0.001;
    return float(std::pow(1 + margin / r, double(n)) * (above ? 1.001 : 0.999));
  };
  const double clear = std::max(double(footprint), 0.75 / double(scale));
  inner_clear_sum = sum_for(footprint, sdf_shape[kInner].r, true);
  outer_clear_sum = sum_for(clear, sdf_shape[kOuter].r, true);
  outer_reach_sum = sum_for(double(far_reach) / double(scale), sdf_shape[kOuter].r, false);
  corner_bounds = std::isfinite(inner_clear_sum) && std::isfinite(outer_reach_sum) && outer_clear_sum < outer_reach_sum;
}

int LayerKernel::corner_distance(int i, std::uint32_t x, const SdfRow& row, float clear, float reach,
                                 float& d) const {
  const SdfColumns& c = sdf_columns[i];
  const SdfAxis& a = row.axis[i];
  if (c.k[x] == 0 || a.k == 0) {
    d = sdf_from(i, c.q[x], c.k[x], c.power[x], a);
    return 1;
  }
  const float sum = c.power[x] + a.power;
  return sum >= clear && sum <= reach ? 2 : 0;
}

LayerKernel::Shade LayerKernel::corner_shade(std::uint32_t x, const SdfRow& row) const {
  float inner_d = 0, outer_d = 0;
  const int inner = corner_distance(kInner, x, row, inner_clear_sum, INFINITY, inner_d);
  if (inner == 0 || (inner == 1 && !off_edge(inner_d))) return {};
  const int outer = corner_distance(kOuter, x, row, outer_clear_sum, outer_reach_sum, outer_d);
  if (outer == 0) return {};
  // Past the clear bound own is at least 0.75, where the shadows' smoothstep
  // is 1 and their share the same as at 0.75 itself.
  const float own = outer == 1 ? outer_d * scale : 0.75f;
  if (outer == 1) {
    if (own > far_reach) return {kBackdropOnly, 0};
    if (std::round(s.style.z) >= 2 && !off_edge(outer_d)) return {};
  }
  const float near_step = s.shadowNear.w == 0 ? 0.0f : shadow_step(s.shadowNear, kNearShadow, x, row);
  const float far_step = s.shadowFar.w == 0 ? 0.0f : shadow_step(s.shadowFar, kFarShadow, x, row);
  return shadows_shade(own, near_step, far_step);
}

void LayerKernel::build_side_shades() {
  housed_share = saturate(s.glassTint.w);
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

}  // namespace vexlo::nle::export_render::scene

namespace vexlo::nle::export_render::scene {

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
  const __m128i zero_i = _mm_setzero_si128();
  // The gradient's two colours per channel in the stored order (blue,
  // green, red, alpha), so that one pixel's channels sit side by side.
  const __m128 from_bgra = _mm_setr_ps(s.background.z, s.background.y, s.background.x, 0);
  const __m128 to_bgra = _mm_setr_ps(s.backgroundEnd.z, s.backgroundEnd.y, s.backgroundEnd.x, 0);
  const __m128 housed_t = _mm_set1_ps(housed_share);
  const __m128 tint = _mm_setr_ps(s.glassTint.z, s.glassTint.y, s.glassTint.x, 0);
  const auto texel4 = [&](const std::uint8_t* p, bool high) {
    const __m128i wide = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero_i);
    return _mm_mul_ps(_mm_cvtepi32_ps(high ? _mm_unpackhi_epi16(wide, zero_i) : _mm_unpacklo_epi16(wide, zero_i)), k);
  };
  for (; x + 4 <= end; x += 4) {
    alignas(16) float amounts[4];
    bool shaded = true, housed[4];
    for (std::uint32_t i = 0; i < 4 && shaded; ++i) {
      const Shade shade = shade_at(x + i, sdf);
      const int x0 = t ? backdrop_x0[x + i] : 0;
      shaded = shade.kind != kNoShade && (t == nullptr || (x0 >= 0 && x0 + 1 < int(t->width)));
      amounts[i] = shade.kind == kShaded || shade.kind == kHoused ? shade.amount : -1.0f;
      housed[i] = shade.kind == kHoused;
    }
    if (!shaded) break;
    // monitor_backdrop_at: the gradient's amount for the four pixels, then
    // each pixel's colour with its channels side by side, every channel
    // with the products and sums it has alone.
    alignas(16) float along[4];
    const __m128 amount =
        saturate4(_mm_add_ps(half, _mm_div_ps(_mm_add_ps(_mm_loadu_ps(&gradient_x[x]), gy), den)));
    _mm_store_ps(along, _mm_mul_ps(amount, z));
    for (std::uint32_t i = 0; i < 4; ++i) {
      __m128 colour = _mm_add_ps(from_bgra, _mm_mul_ps(_mm_sub_ps(to_bgra, from_bgra), _mm_set1_ps(along[i])));
      if (weight > 0) {
        __m128 texel = zero;
        if (t != nullptr) {
          const std::size_t at = std::size_t(backdrop_x0[x + i]) * 4;
          const __m128 ax = _mm_set1_ps(backdrop_ax[x + i]);
          texel = blend4(texel4(upper_row + at, false), texel4(upper_row + at, true), texel4(lower_row + at, false),
                         texel4(lower_row + at, true), ax, ay);
        }
        colour = _mm_add_ps(colour, _mm_mul_ps(_mm_sub_ps(texel, colour), w));
      }
      // The shadows' share, lerp towards black; a pixel that is backdrop
      // only keeps its colour.
      if (amounts[i] >= 0)
        colour = _mm_add_ps(colour, _mm_mul_ps(_mm_sub_ps(zero, colour), _mm_set1_ps(amounts[i])));
      if (housed[i]) colour = _mm_add_ps(colour, _mm_mul_ps(_mm_sub_ps(tint, colour), housed_t));
      // store(saturate(colour)): round(v * 255) of the saturated value.
      const __m128 clamped = saturate4(colour);
      const __m128i codes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, full), half));
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(codes, zero_i), zero_i);
      const std::uint32_t pixel = (std::uint32_t(_mm_cvtsi128_si32(bytes)) & 0x00ffffffu) | 0xff000000u;
      std::memcpy(out + std::size_t(x + i) * 4, &pixel, 4);
    }
  }
#else
  (void)sdf, (void)r, (void)end, (void)out;
#endif
  return x;
}

}  // namespace vexlo::nle::export_render::scene
