// The layer's samples of its source (single, footprint and Lanczos) and of
// the backdrop it stands on (gradient, texture or previous frame).
#include "layer_kernel.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace vexlo::nle::export_render::scene {

C4 LayerKernel::sample_downscale(V2 uv) const {
  const float sw = std::max<float>(source.width, 1), sh = std::max<float>(source.height, 1);
  if (column_scale.x >= 0.9995f && column_scale.y >= 0.9995f) return sample_single(uv);
  const V2 fp{std::max(1 / column_scale.x, 1.0f), std::max(1 / column_scale.y, 1.0f)};
  const V2 lo{(s.cropUv.x * sw + 0.5f) / sw, (s.cropUv.y * sh + 0.5f) / sh};
  const V2 hi{((s.cropUv.x + s.cropUv.z) * sw - 0.5f) / sw, ((s.cropUv.y + s.cropUv.w) * sh - 0.5f) / sh};
  return footprint_taps(source, uv, fp, {sw, sh}, lo, hi);
}

C4 LayerKernel::footprint_taps(const SceneTexture& t, V2 uv, V2 fp, V2 size, V2 lo, V2 hi) {
  static constexpr float offsets[4] = {-0.45f, -0.15f, 0.15f, 0.45f};
  static constexpr float weights[4] = {0.18f, 0.32f, 0.32f, 0.18f};
  if (t.bgra == nullptr || t.width == 0 || t.height == 0) return {};
  // A tap's column depends on i alone and its row on j alone: each axis's
  // four texel pairs are found once, not once for each of the 16 taps.
  int x0[4], y0[4];
  float ax[4], ay[4];
  for (int k = 0; k < 4; ++k) {
    bilinear_axis(std::clamp(uv.x + offsets[k] * fp.x / size.x, lo.x, hi.x), t.width, x0[k], ax[k]);
    bilinear_axis(std::clamp(uv.y + offsets[k] * fp.y / size.y, lo.y, hi.y), t.height, y0[k], ay[k]);
  }
#if defined(__SSE2__)
  // Each tap blends its column pair along x on its two rows, then between
  // them. Rows run upwards with j, and taps a third of a texel or so apart
  // share rows (one's lower row is often the next one's upper), so while the
  // four taps' rows lie within a few texels, each column pair's blend along
  // x on each row is made once and the taps blend those between rows: the
  // same operations on the same values as a tap's blend alone.
  // A footprint flipped along y (or not a number) gives rows out of order:
  // those taps take the blend of each alone below.
  constexpr int kMostRows = 8;
  const int first_row = y0[0], row_count = y0[3] + 2 - y0[0];
  if (row_count <= kMostRows && y0[0] <= y0[1] && y0[1] <= y0[2] && y0[2] <= y0[3]) {
    const int width = int(t.width), height = int(t.height);
    const std::uint8_t* row_at[kMostRows];
    for (int r = 0; r < row_count; ++r)
      row_at[r] = t.bgra + std::size_t(std::clamp(first_row + r, 0, height - 1)) * t.width * 4;
    __m128 along[4][kMostRows];
    for (int i = 0; i < 4; ++i) {
      const std::size_t left = std::size_t(std::clamp(x0[i], 0, width - 1)) * 4,
                        right = std::size_t(std::clamp(x0[i] + 1, 0, width - 1)) * 4;
      const __m128 wx = _mm_set1_ps(ax[i]);
      for (int r = 0; r < row_count; ++r) {
        const __m128 a = texel_lanes(row_at[r] + left), b = texel_lanes(row_at[r] + right);
        along[i][r] = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), wx));
      }
    }
    __m128 sum = _mm_setzero_ps();
    for (int j = 0; j < 4; ++j) {
      const int r = y0[j] - first_row;
      const __m128 wy = _mm_set1_ps(ay[j]);
      for (int i = 0; i < 4; ++i) {
        const __m128 upper = along[i][r], lower = along[i][r + 1];
        const __m128 tap = _mm_add_ps(upper, _mm_mul_ps(_mm_sub_ps(lower, upper), wy));
        sum = _mm_add_ps(sum, _mm_mul_ps(tap, _mm_set1_ps(weights[i] * weights[j])));
      }
    }
    alignas(16) float v[4];
    _mm_store_ps(v, sum);
    return {v[2], v[1], v[0], v[3]};
  }
  // The four channels side by side, each with the same products in the
  // same order as one channel alone.
  __m128 sum = _mm_setzero_ps();
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      sum = _mm_add_ps(sum, _mm_mul_ps(bilinear_lanes(t, x0[i], ax[i], y0[j], ay[j]), _mm_set1_ps(weights[i] * weights[j])));
  alignas(16) float v[4];
  _mm_store_ps(v, sum);
  return {v[2], v[1], v[0], v[3]};
#else
  C4 sum;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const C4 c = bilinear_at(t, x0[i], ax[i], y0[j], ay[j]);
      const float w = weights[i] * weights[j];
      sum.r += c.r * w;
      sum.g += c.g * w;
      sum.b += c.b * w;
      sum.a += c.a * w;
    }
  return sum;
#endif
}

C4 LayerKernel::sample_lanczos(V2 uv, std::uint32_t x, std::uint32_t y) const {
  if (separable && x < columns && y < rows) return separable_sum(x, y);
  float wx[9], wy[9], px[9], py[9];
  lanczos_taps(uv.x, float(source.width), column_scale.x, s.cropUv.x, s.cropUv.z, wx, px);
  lanczos_taps(uv.y, float(source.height), column_scale.y, s.cropUv.y, s.cropUv.w, wy, py);
  return lanczos_sum(wx, wy, px, py);
}

C4 LayerKernel::lanczos_sum(const float* wx, const float* wy, const float* px, const float* py) const {
  C4 sum;
  float total = 0;
  for (int y = 0; y < 9; ++y) {
    if (wy[y] == 0) continue;
    for (int x = 0; x < 9; ++x) {
      const float w = wx[x] * wy[y];
      if (w == 0) continue;
      const C4 c = bilinear(source, px[x], py[y]);
      sum.r += c.r * w;
      sum.g += c.g * w;
      sum.b += c.b * w;
      sum.a += c.a * w;
      total += w;
    }
  }
  const float k = 1 / std::max(total, 0.00001f);
  return {sum.r * k, sum.g * k, sum.b * k, sum.a * k};
}

C3 LayerKernel::sample_background(V2 uv) const {
  const SceneTexture& t = *background;
  if (single_backdrop_tap) return rgb(bilinear(t, uv.x, uv.y));
  const float tw = std::max<float>(t.width, 1), th = std::max<float>(t.height, 1);
  const V2 fp{std::max(tw * s.backgroundUv.z / std::max(W, 1.0f), 1.0f),
              std::max(th * s.backgroundUv.w / std::max(H, 1.0f), 1.0f)};
  const V2 lo{(s.backgroundUv.x * tw + 0.5f) / tw, (s.backgroundUv.y * th + 0.5f) / th};
  const V2 hi{((s.backgroundUv.x + s.backgroundUv.z) * tw - 0.5f) / tw,
              ((s.backgroundUv.y + s.backgroundUv.w) * th - 0.5f) / th};
  return rgb(footprint_taps(t, uv, fp, {tw, th}, lo, hi));
}

C3 LayerKernel::texture_backdrop(V2 uv) const {
  if (background == nullptr) return {0, 0, 0};
  return sample_background({s.backgroundUv.x + saturate(uv.x) * s.backgroundUv.z,
                            s.backgroundUv.y + saturate(uv.y) * s.backgroundUv.w});
}

C3 LayerKernel::canvas_gradient(V2 uv) const {
  const V2 p{(uv.x - 0.5f) * W, (uv.y - 0.5f) * H};
  const V2 h{dir.x * W / 2, dir.y * H / 2};
  const float amount = saturate(0.5f + dot(p, h) / std::max(2 * dot(h, h), 0.0001f));
  return lerp(rgb(s.background), rgb(s.backgroundEnd), amount * saturate(s.composition.z));
}

C3 LayerKernel::previous_at(V2 uv) const {
  if (previous == nullptr) return {0, 0, 0};
  return rgb(bilinear(*previous, saturate(uv.x), saturate(uv.y)));
}

C3 LayerKernel::monitor_backdrop(V2 uv) const {
  if (s.renderPolicy.z >= 0.5f) return previous_at(uv);
  const float weight = saturate(s.composition.x);
  const C3 g = canvas_gradient(uv);
  return weight > 0 ? lerp(g, texture_backdrop(uv), weight) : g;
}

C3 LayerKernel::authored_backdrop(V2 uv) const {
  if (s.renderPolicy.z >= 0.5f) return previous_at(uv);
  const float g = saturate(dot({uv.x - 0.5f, uv.y - 0.5f}, dir) + 0.5f);
  const C3 authored = lerp(rgb(s.background), rgb(s.backgroundEnd), g * saturate(s.composition.z));
  const float weight = saturate(s.composition.x);
  return weight > 0 ? lerp(authored, texture_backdrop(uv), weight) : authored;
}

}  // namespace vexlo::nle::export_render::scene
