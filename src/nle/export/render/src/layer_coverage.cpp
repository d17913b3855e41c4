// How much of an output pixel the card's edges cover, and how dark its
// shadows fall there.
#include "layer_kernel.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexlo::nle::export_render::scene {

void LayerKernel::build_cover_axes() {
  const auto width = static_cast<std::size_t>(std::max(std::lround(W), 1L));
  const auto height = static_cast<std::size_t>(std::max(std::lround(H), 1L));
  // The shift the pixel applies to its card-local point before the rounded
  // coverages (authored_pixel's `al`).
  const float shift = s.style.x > 0.0001f && s.composition.w < 0.5f ? 0.5f / scale : 0.0f;
  const auto axes = [&](Rect rect, float r, bool shifted) {
    CoverAxes a;
    const V2 centre{rect.x + rect.w / 2, rect.y + rect.h / 2};
    const V2 half{std::max(rect.w / 2, 0.5f), std::max(rect.h / 2, 0.5f)};
    a.hard = r <= 0.0001f;
    a.r = a.hard ? 0.0f : std::clamp(r, 0.5f, std::min(half.x, half.y));
    const auto term = [&](float v, float c, float h) {
      if (a.hard) return std::abs(v - c) - h;
      const float k = std::max(std::abs(v - c) - (h - a.r), 0.0f) / a.r;
      return k == 0 ? 0.0f : std::pow(k, n);
    };
    a.column.resize(width);
    a.row.resize(height);
    for (std::size_t x = 0; x < width; ++x) {
      const float l = output_to_local({float(x) + 0.5f, 0.5f}).x;
      a.column[x] = term(shifted && shift != 0 ? l - shift : l, centre.x, half.x);
    }
    for (std::size_t y = 0; y < height; ++y) {
      const float l = output_to_local({0.5f, float(y) + 0.5f}).y;
      a.row[y] = term(shifted && shift != 0 ? l - shift : l, centre.y, half.y);
    }
    return a;
  };
  cover_axes[kMaskCover] = axes(mask_rect, s.style.x / scale, true);
  cover_axes[kSourceExtent] = axes(source_rect, 0, false);
  cover_axes[kOuterCover] = axes(authored_outer, R / scale, true);
  cover_axes[kOuterExtent] = axes(outer_rect, 0, false);
}

float LayerKernel::cover(CoverShape shape, V2 at, Rect rect, float r, std::uint32_t x, std::uint32_t y) const {
  const CoverAxes& a = cover_axes[shape];
  if (x >= a.column.size() || y >= a.row.size()) return superellipse_coverage(at, rect, r, n);
  return axes_cover(a, x, y);
}

float LayerKernel::hard_extent_coverage(V2 l, Rect rect) const {
  if (s.composition.w >= 0.5f) {
    const float cx = rect.x + rect.w / 2, cy = rect.y + rect.h / 2;
    const float hx = std::max(rect.w / 2, 0.5f), hy = std::max(rect.h / 2, 0.5f);
    return (std::abs(l.x - cx) - hx <= 0 && std::abs(l.y - cy) - hy <= 0) ? 1.0f : 0.0f;
  }
  return superellipse_coverage(l, rect, 0, n);
}

float LayerKernel::edge_coverage(V2 l, Rect rect, float r, float d) const {
  if (d <= -footprint) return 1;
  if (d >= footprint) return 0;
  if (axis_aligned) return axis_edge_coverage(l, rect, r);
  int count = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const float fx = (x + 0.5f) / 16 - 0.5f, fy = (y + 0.5f) / 16 - 0.5f;
      if (superellipse_sdf(l + ddx * fx + ddy * fy, rect, r, n) <= 0) ++count;
    }
  return count / 256.0f;
}

float LayerKernel::axis_edge_coverage(V2 l, Rect rect, float r) const {
  const V2 centre{rect.x + rect.w / 2, rect.y + rect.h / 2};
  const V2 half{std::max(rect.w / 2, 0.5f), std::max(rect.h / 2, 0.5f)};
  r = std::clamp(r, 0.5f, std::min(half.x, half.y));
  // Within these exponents a root of 1.0001 is several float steps above 1.
  const bool plain_exponent = n > 0 && n < 100;
  alignas(16) float qx[16], kx[16], qy[16], ky[16];
  float px[16], py[16];
  bool corner_x = false, corner_y = false;
#if defined(__SSE2__)
  {
    // Four samples of each axis at a time, each lane as the scalar loop
    // below: std::abs clears the sign, std::max(q, 0) keeps a NaN q.
    const __m128 sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps(), rr = _mm_set1_ps(r);
    const __m128 lx = _mm_set1_ps(l.x), ly = _mm_set1_ps(l.y), sx = _mm_set1_ps(ddx.x), sy = _mm_set1_ps(ddy.y);
    const __m128 cx = _mm_set1_ps(centre.x), cy = _mm_set1_ps(centre.y);
    const __m128 ex = _mm_set1_ps(half.x - r), ey = _mm_set1_ps(half.y - r);
    int reach_x = 0, reach_y = 0;
    for (int i = 0; i < 16; i += 4) {
      const __m128 f = _mm_setr_ps((i + 0.5f) / 16 - 0.5f, (i + 1.5f) / 16 - 0.5f, (i + 2.5f) / 16 - 0.5f,
                                   (i + 3.5f) / 16 - 0.5f);
      const __m128 ax = _mm_sub_ps(_mm_andnot_ps(sign, _mm_sub_ps(_mm_add_ps(lx, _mm_mul_ps(sx, f)), cx)), ex);
      const __m128 ay = _mm_sub_ps(_mm_andnot_ps(sign, _mm_sub_ps(_mm_add_ps(ly, _mm_mul_ps(sy, f)), cy)), ey);
      const __m128 bx = _mm_div_ps(_mm_max_ps(zero, ax), rr), by = _mm_div_ps(_mm_max_ps(zero, ay), rr);
      _mm_store_ps(qx + i, ax);
      _mm_store_ps(qy + i, ay);
      _mm_store_ps(kx + i, bx);
      _mm_store_ps(ky + i, by);
      reach_x |= _mm_movemask_ps(_mm_cmpneq_ps(bx, zero));
      reach_y |= _mm_movemask_ps(_mm_cmpneq_ps(by, zero));
    }
    corner_x = reach_x != 0;
    corner_y = reach_y != 0;
  }
#else
  for (int i = 0; i < 16; ++i) {
    const float f = (i + 0.5f) / 16 - 0.5f;
    qx[i] = std::abs(l.x + ddx.x * f - centre.x) - (half.x - r);
    qy[i] = std::abs(l.y + ddy.y * f - centre.y) - (half.y - r);
    kx[i] = std::max(qx[i], 0.0f) / r;
    ky[i] = std::max(qy[i], 0.0f) / r;
    corner_x = corner_x || kx[i] != 0;
    corner_y = corner_y || ky[i] != 0;
  }
#endif
  int count = 0;
  if (!(corner_x && corner_y)) {
    // No sample reaches past both straight sides, and along one axis (y
    // unless x reaches past them) none reaches past them at all: there
    // every k is 0 and no q is NaN. A sample whose other k is 0 then lies
    // at -r plus at most 0, inside; one whose other k is above 0 has its q
    // above 0, so is the max of the two q, and lies at (k - 1) r
    // whatever this axis's q. Each of the 16 along the other axis holds
    // for all 16 along this one.
    const float* k = corner_x ? kx : ky;
    for (int i = 0; i < 16; ++i)
      if (k[i] == 0 || (k[i] - 1) * r <= 0) count += 16;
    return count / 256.0f;
  }
  // The powers are read only where both axes reach past the straight sides.
  for (int i = 0; i < 16; ++i) {
    px[i] = kx[i] == 0 ? 0.0f : std::pow(kx[i], n);
    py[i] = ky[i] == 0 ? 0.0f : std::pow(ky[i], n);
  }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      float norm;
      if (kx[x] == 0) norm = ky[y];
      else if (ky[y] == 0) norm = kx[x];
      else {
        const float sum = px[x] + py[y];
        if (plain_exponent && sum < 1) {
          ++count;  // the root of a sum below 1 is at most 1: inside
          continue;
        }
        if (plain_exponent && sum > 1.0001f) continue;  // its root is clearly above 1: outside
        norm = std::pow(sum, 1 / n);
      }
      if ((norm - 1) * r + std::min(std::max(qx[x], qy[y]), 0.0f) <= 0) ++count;
    }
  return count / 256.0f;
}

float LayerKernel::shadow_alpha(V2 l, const Float4& row) const {
  const float d = superellipse_sdf(l - V2{row.x / scale, row.y / scale}, outer_rect, R / scale, n) * scale;
  const float sigma = std::max(row.z, 0.75f);
  const float o = std::max(d, 0.0f);
  return std::exp(-0.5f * o * o / (sigma * sigma)) * row.w;
}

float LayerKernel::monitor_shadow_alpha(V2 l, const Float4& row, V2 offset, float own) const {
  if (row.w == 0 || own <= -0.75f) return 0;
  const float shifted = superellipse_sdf(l - offset, outer_rect, R / scale, n) * scale;
  return gaussian_step_alpha(shifted, row.z) * smoothstep(-0.75f, 0.75f, own) * row.w;
}

float LayerKernel::monitor_shadow_alpha(const Float4& row, int shape, std::uint32_t x, const SdfRow& sdf,
                                       float own) const {
  if (row.w == 0 || own <= -0.75f) return 0;
  return shadow_share(row, shadow_step(row, shape, x, sdf), own);
}

}  // namespace vexlo::nle::export_render::scene
