// The layer, gradient and background-blur kernels. Every formula works on
// one output pixel at its centre, the way a full-frame pixel shader does, so
// the card's edges, shadows and housing land where the preview draws them.
#include "scene_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "row_bands.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexlo::nle {

namespace {

struct V2 {
  float x = 0, y = 0;
};
struct C4 {
  float r = 0, g = 0, b = 0, a = 0;
};
struct C3 {
  float r = 0, g = 0, b = 0;
};

V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
float length(V2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }

C3 rgb(const Float4& f) { return {f.x, f.y, f.z}; }
C3 rgb(const C4& c) { return {c.r, c.g, c.b}; }
[[gnu::always_inline]] inline C3 lerp(C3 a, C3 b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
[[gnu::always_inline]] inline float lerp(float a, float b, float t) { return a + (b - a) * t; }
[[gnu::always_inline]] inline float saturate(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : (v == v ? v : 0.0f)); }
[[gnu::always_inline]] inline C3 saturate(C3 c) { return {saturate(c.r), saturate(c.g), saturate(c.b)}; }
[[gnu::always_inline]] inline float smoothstep(float e0, float e1, float x) {
  const float t = saturate((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
float luma(C3 c) { return c.r * 0.2126f + c.g * 0.7152f + c.b * 0.0722f; }

[[gnu::always_inline]] inline C3 to_linear(C3 c) { return {srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b)}; }
[[gnu::always_inline]] inline C3 to_srgb(C3 c) { return {linear_to_srgb(c.r), linear_to_srgb(c.g), linear_to_srgb(c.b)}; }

[[gnu::always_inline]] inline std::uint8_t unorm(float v) { return static_cast<std::uint8_t>(int(saturate(v) * 255.0f + 0.5f)); }

[[gnu::always_inline]] inline void store(std::uint8_t* d, C3 c) {
  d[0] = unorm(c.b);
  d[1] = unorm(c.g);
  d[2] = unorm(c.r);
  d[3] = 255;
}

[[gnu::always_inline]] inline C4 texel(const SceneTexture& t, int x, int y) {
  x = std::clamp(x, 0, int(t.width) - 1);
  y = std::clamp(y, 0, int(t.height) - 1);
  const std::uint8_t* p = t.bgra + (std::size_t(y) * t.width + std::size_t(x)) * 4;
  constexpr float k = 1.0f / 255.0f;
  return {p[2] * k, p[1] * k, p[0] * k, p[3] * k};
}

// The texel pair's weights found, the four texels blended: first along x
// on both rows, then between the rows. Texels outside are clamped to the
// edge.
[[gnu::always_inline]] inline C4 bilinear_at(const SceneTexture& t, int x0, float ax, int y0, float ay) {
  const std::uint8_t *pa, *pb, *pc, *pd;
  if (x0 >= 0 && y0 >= 0 && x0 + 1 < int(t.width) && y0 + 1 < int(t.height)) {
    pa = t.bgra + (std::size_t(y0) * t.width + std::size_t(x0)) * 4;
    pb = pa + 4;
    pc = pa + std::size_t(t.width) * 4;
    pd = pc + 4;
  } else {
    const auto at = [&](int x, int y) {
      x = std::clamp(x, 0, int(t.width) - 1);
      y = std::clamp(y, 0, int(t.height) - 1);
      return t.bgra + (std::size_t(y) * t.width + std::size_t(x)) * 4;
    };
    pa = at(x0, y0), pb = at(x0 + 1, y0), pc = at(x0, y0 + 1), pd = at(x0 + 1, y0 + 1);
  }
#if defined(__SSE2__)
  // The four channels side by side (blue, green, red, alpha), each with the
  // scalar arithmetic below.
  const auto lanes = [](const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
    return _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(1.0f / 255.0f));
  };
  const __m128 a = lanes(pa), b = lanes(pb), c = lanes(pc), d = lanes(pd);
  const __m128 wx = _mm_set1_ps(ax), wy = _mm_set1_ps(ay);
  const __m128 upper = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), wx));
  const __m128 lower = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(d, c), wx));
  alignas(16) float v[4];
  _mm_store_ps(v, _mm_add_ps(upper, _mm_mul_ps(_mm_sub_ps(lower, upper), wy)));
  return {v[2], v[1], v[0], v[3]};
#else
  constexpr float k = 1.0f / 255.0f;
  const auto mix = [&](int i) {
    return lerp(lerp(pa[i] * k, pb[i] * k, ax), lerp(pc[i] * k, pd[i] * k, ax), ay);
  };
  return {mix(2), mix(1), mix(0), mix(3)};
#endif
}

// One axis of `bilinear`: the first texel (clamped to one outside) and the
// weight of the second.
[[gnu::always_inline]] inline void bilinear_axis(float u, std::uint32_t size, int& first, float& weight) {
  const float x = u * float(size) - 0.5f;
  const float fx = std::floor(x);
  weight = x - fx;
  first = int(std::clamp(fx, -1.0f, float(size)));
}

// Bilinear with clamped addressing at mip 0.
[[gnu::always_inline]] inline C4 bilinear(const SceneTexture& t, float u, float v) {
  if (t.bgra == nullptr || t.width == 0 || t.height == 0) return {};
  int x0, y0;
  float ax, ay;
  bilinear_axis(u, t.width, x0, ax);
  bilinear_axis(v, t.height, y0, ay);
  return bilinear_at(t, x0, ax, y0, ay);
}

// A texture bilinear sampling reads as transparent black.
constexpr SceneTexture kNoTexture{};

struct Rect {
  float x, y, w, h;
};
Rect rect_of(const Float4& f) { return {f.x, f.y, f.z, f.w}; }

float superellipse_sdf(V2 l, Rect rect, float r, float n) {
  const V2 centre{rect.x + rect.w / 2, rect.y + rect.h / 2};
  const V2 half{std::max(rect.w / 2, 0.5f), std::max(rect.h / 2, 0.5f)};
  r = std::clamp(r, 0.5f, std::min(half.x, half.y));
  const V2 q{std::abs(l.x - centre.x) - (half.x - r), std::abs(l.y - centre.y) - (half.y - r)};
  const V2 k{std::max(q.x, 0.0f) / r, std::max(q.y, 0.0f) / r};
  // Off the corners one of k's components is 0 and the norm is the other.
  float norm;
  if (k.x == 0) norm = k.y;
  else if (k.y == 0) norm = k.x;
  else norm = std::pow(std::pow(k.x, n) + std::pow(k.y, n), 1 / n);
  return (norm - 1) * r + std::min(std::max(q.x, q.y), 0.0f);
}

float superellipse_coverage(V2 l, Rect rect, float r, float n) {
  const V2 centre{rect.x + rect.w / 2, rect.y + rect.h / 2};
  const V2 half{std::max(rect.w / 2, 0.5f), std::max(rect.h / 2, 0.5f)};
  if (r <= 0.0001f) {
    const float ox = std::abs(l.x - centre.x) - half.x, oy = std::abs(l.y - centre.y) - half.y;
    return saturate(0.5f - std::max(ox, oy));
  }
  r = std::clamp(r, 0.5f, std::min(half.x, half.y));
  const float kx = std::max(std::abs(l.x - centre.x) - (half.x - r), 0.0f) / r;
  const float ky = std::max(std::abs(l.y - centre.y) - (half.y - r), 0.0f) / r;
  if (kx == 0 && ky == 0) return saturate(r / n + 0.5f);
  const float px = kx == 0 ? 0.0f : std::pow(kx, n), py = ky == 0 ? 0.0f : std::pow(ky, n);
  return saturate((1 - (px + py)) * r / n + 0.5f);
}

float erf_approx(float x) {
  const float t = 1 / (1 + 0.3275911f * std::abs(x));
  const float p = ((((1.061405429f * t - 1.453152027f) * t + 1.421413741f) * t - 0.284496736f) * t + 0.254829592f) * t;
  const float v = 1 - p * std::exp(-x * x);
  return x < 0 ? -v : (x > 0 ? v : 0.0f);
}

float gaussian_step_alpha(float d, float blur) {
  const float sigma = std::max(0.5f, blur / 2);
  return 0.5f * (1 - erf_approx(d / (sigma * 1.41421356237f)));
}

float lanczos(float d, float a) {
  if (std::abs(d) < 0.00001f) return 1;
  if (std::abs(d) >= a) return 0;
  constexpr float pi = 3.14159265359f;
  const float x = pi * d;
  return std::sin(x) / x * std::sin(x / a) / (x / a);
}

C3 blend_source(C3 b, C3 s, float mode) {
  if (mode < 0.5f) return s;
  if (mode < 1.5f) return {std::abs(b.r - s.r), std::abs(b.g - s.g), std::abs(b.b - s.b)};
  if (mode < 2.5f) return {b.r + s.r - 2 * b.r * s.r, b.g + s.g - 2 * b.g * s.g, b.b + s.b - 2 * b.b * s.b};
  if (mode < 3.5f) return {b.r + s.r - b.r * s.r, b.g + s.g - b.g * s.g, b.b + s.b - b.b * s.b};
  if (mode < 4.5f) return {b.r * s.r, b.g * s.g, b.b * s.b};
  const float shift = 1 - std::max({b.r, b.g, b.b}) - std::min({b.r, b.g, b.b});
  return {b.r + shift, b.g + shift, b.b + shift};
}

// Everything of one layer draw that does not change from pixel to pixel.
struct LayerKernel {
  const SceneConstants& s;
  const SceneTexture& source;
  const SceneTexture* background;
  const SceneTexture* cursor;
  const SceneTexture* previous;
  float W, H, n;
  float det;
  float scale;
  V2 ddx, ddy;  // change of the card-local point per output pixel
  float footprint;
  Rect source_rect, outer_rect, mask_rect, authored_outer;
  float R;
  V2 dir;
  V2 column_scale;  // card column lengths
  V2 inv_offset_near, inv_offset_far;
  bool ordered;
  // An opaque source in normal mode at full opacity hides everything below
  // it wherever the card covers the pixel completely.
  bool may_cover;
  V2 inner_centre, inner_half;
  float cursor_cos, cursor_sin;
  // Neither rotated nor sheared: a card-local x follows the output column
  // alone and y the row.
  bool axis_aligned;
  // Preview-matched cards of that kind read one bilinear source sample per
  // pixel; where the card covers the pixel that sample is the pixel. The
  // test for it and the sample's texels and weights along x are the same
  // for a whole column, so they are worked out once per draw, the same
  // arithmetic the pixel would do.
  bool covered_columns = false;
  // The preview-matched backdrop (the gradient and the bilinear texture or
  // previous frame over it) reads the output position only, so its halves
  // too are worked out once per column and once per row.
  bool backdrop_columns = false;
  const SceneTexture* backdrop_texture = nullptr;
  std::vector<int> backdrop_x0;
  std::vector<float> backdrop_ax, gradient_x;
  V2 gradient_h;
  float gradient_denominator = 1;
  // The card's four distances (its outer edge, the outer edge shifted by
  // each shadow's offset, its inner edge) split the same way on such a card:
  // each axis's offset from the straight side and its share of the corner
  // per column and per row, combined per pixel as superellipse_sdf does.
  static constexpr int kOuter = 0, kNearShadow = 1, kFarShadow = 2, kInner = 3;
  struct SdfShape {
    V2 centre, half, offset;
    float r;
  };
  struct SdfColumns {
    std::vector<float> q, k, power;
  };
  struct SdfAxis {
    float q, k, power;
  };
  bool separable_sdf = false;
  SdfShape sdf_shape[4];
  SdfColumns sdf_columns[4];
  float cover_r = 0;
  std::vector<float> column_q, column_ax;
  std::vector<int> column_x0;
  // Axis-aligned cards: the Lanczos taps of every output column and row,
  // built once per draw. Each of the nine bilinear taps along an axis is two
  // texels with their share of the tap's weight, so the 9 x 9 filter splits
  // into a horizontal pass over the source rows it reads (`filtered`, one
  // row of output columns per source row) and a vertical one per pixel.
  struct Tap {
    int index;
    float weight;
  };
  bool separable = false;
  std::size_t columns = 0, rows = 0;
  std::vector<Tap> column_taps, row_taps;  // 18 per column or row
  std::vector<float> column_sums, row_sums;
  std::vector<float>* filtered = nullptr;
  float far_reach;

  LayerKernel(const SceneConstants& scene, const SceneTexture& src, const SceneTexture* bg, const SceneTexture* cur,
              const SceneTexture* prev, std::vector<float>* scratch = nullptr)
      : s(scene), source(src), background(bg), cursor(cur), previous(prev), filtered(scratch) {
    W = s.outputSizeTime.x;
    H = s.outputSizeTime.y;
    n = s.outputSizeTime.w;
    det = s.cardRow0.x * s.cardRow1.y - s.cardRow0.y * s.cardRow1.x;
    if (std::abs(det) < 0.000001f) det = det < 0 ? -0.000001f : 0.000001f;
    scale = std::max(0.0001f, std::min(std::hypot(s.cardRow0.x, s.cardRow1.x), std::hypot(s.cardRow0.y, s.cardRow1.y)));
    column_scale = {std::max(std::hypot(s.cardRow0.x, s.cardRow1.x), 0.0001f),
                    std::max(std::hypot(s.cardRow0.y, s.cardRow1.y), 0.0001f)};
    ddx = {s.cardRow1.y / det, -s.cardRow1.x / det};
    ddy = {-s.cardRow0.y / det, s.cardRow0.x / det};
    footprint = length(ddx) + length(ddy);
    const float border = std::max(s.style.y, 0.0f) / scale;
    source_rect = rect_of(s.sourceRect);
    outer_rect = {source_rect.x - border, source_rect.y - border, source_rect.w + 2 * border, source_rect.h + 2 * border};
    mask_rect = rect_of(s.maskRect);
    authored_outer = {mask_rect.x - border, mask_rect.y - border, mask_rect.w + 2 * border, mask_rect.h + 2 * border};
    R = s.style.x + std::max(s.style.y, 0.0f);
    dir = {std::cos(s.composition.y), std::sin(s.composition.y)};
    inv_offset_near = to_card({s.shadowNear.x, s.shadowNear.y});
    inv_offset_far = to_card({s.shadowFar.x, s.shadowFar.y});
    ordered = s.renderPolicy.x >= 0.5f;
    far_reach = reach();
    may_cover = s.layerPolicy.z == 0 && s.layerPolicy.w < 0.5f && s.composition.w >= -0.5f;
    inner_centre = {source_rect.x + source_rect.w / 2, source_rect.y + source_rect.h / 2};
    inner_half = {std::max(source_rect.w / 2, 0.5f), std::max(source_rect.h / 2, 0.5f)};
    cursor_cos = std::cos(-s.cursorStyle.z);
    cursor_sin = std::sin(-s.cursorStyle.z);
    axis_aligned = s.cardRow0.y == 0 && s.cardRow1.x == 0;
    if (ordered && may_cover && axis_aligned && source.bgra != nullptr && source.width > 0 && source.height > 0 &&
        (s.renderPolicy.w >= 0.9995f || (column_scale.x >= 0.9995f && column_scale.y >= 0.9995f)) &&
        std::isfinite(W) && std::isfinite(H) && std::isfinite(s.cardRow0.z) && std::isfinite(s.cardRow1.z) &&
        std::isfinite(s.cardRow0.x) && std::isfinite(s.cardRow1.y) && std::isfinite(det))
      build_covered_columns();
    if (ordered && axis_aligned && std::isfinite(W) && std::isfinite(H) && std::isfinite(s.cardRow0.z) &&
        std::isfinite(s.cardRow1.z) && std::isfinite(s.cardRow0.x) && std::isfinite(s.cardRow1.y) && std::isfinite(det))
      build_sdf_columns();
    if (ordered && std::isfinite(W) && std::isfinite(H) &&
        (s.renderPolicy.z >= 0.5f || !(saturate(s.composition.x) > 0) || background == nullptr ||
         s.renderPolicy.w >= 0.9995f))
      build_backdrop_columns();
    if (filtered != nullptr && !ordered && s.composition.w < 0.5f && s.composition.w >= -0.5f && s.cardRow0.y == 0 &&
        s.cardRow1.x == 0 && source.width > 0 && source.height > 0)
      build_lanczos_tables();
  }

  void build_covered_columns() {
    const auto width = static_cast<std::size_t>(std::max(std::lround(W), 1L));
    cover_r = std::clamp(s.style.x / scale, 0.5f, std::min(inner_half.x, inner_half.y));
    column_q.resize(width);
    column_ax.resize(width);
    column_x0.resize(width);
    for (std::size_t x = 0; x < width; ++x) {
      // With no shear the row drops out of the card-local x.
      const V2 l = output_to_local({x + 0.5f, 0.5f});
      column_q[x] = std::abs(l.x - inner_centre.x) - (inner_half.x - cover_r);
      bilinear_axis(source_uv(l).x, source.width, column_x0[x], column_ax[x]);
    }
    covered_columns = true;
  }

  void build_sdf_columns() {
    const auto width = static_cast<std::size_t>(std::max(std::lround(W), 1L));
    const auto shape = [&](Rect rect, float r, V2 offset) {
      SdfShape k;
      k.centre = {rect.x + rect.w / 2, rect.y + rect.h / 2};
      k.half = {std::max(rect.w / 2, 0.5f), std::max(rect.h / 2, 0.5f)};
      k.r = std::clamp(r, 0.5f, std::min(k.half.x, k.half.y));
      k.offset = offset;
      return k;
    };
    sdf_shape[kOuter] = shape(outer_rect, R / scale, {0, 0});
    sdf_shape[kNearShadow] = shape(outer_rect, R / scale, inv_offset_near);
    sdf_shape[kFarShadow] = shape(outer_rect, R / scale, inv_offset_far);
    sdf_shape[kInner] = shape(source_rect, s.style.x / scale, {0, 0});
    for (int i = 0; i < 4; ++i) {
      SdfColumns& c = sdf_columns[i];
      c.q.resize(width);
      c.k.resize(width);
      c.power.resize(width);
      for (std::size_t x = 0; x < width; ++x) {
        const V2 l = output_to_local({x + 0.5f, 0.5f});
        const SdfAxis a = sdf_axis(i, i == kOuter || i == kInner ? l.x : (l - sdf_shape[i].offset).x, false);
        c.q[x] = a.q;
        c.k[x] = a.k;
        c.power[x] = a.power;
      }
    }
    separable_sdf = true;
  }

  // One axis of superellipse_sdf for shape i at coordinate v (x or y).
  SdfAxis sdf_axis(int i, float v, bool vertical) const {
    const SdfShape& k = sdf_shape[i];
    SdfAxis a;
    a.q = vertical ? std::abs(v - k.centre.y) - (k.half.y - k.r) : std::abs(v - k.centre.x) - (k.half.x - k.r);
    a.k = std::max(a.q, 0.0f) / k.r;
    a.power = a.k == 0 ? 0.0f : std::pow(a.k, n);
    return a;
  }

  struct SdfRow {
    SdfAxis axis[4];
  };
  SdfRow sdf_row(std::uint32_t y) const {
    SdfRow row;
    const V2 l = output_to_local({0.5f, y + 0.5f});
    for (int i = 0; i < 4; ++i)
      row.axis[i] = sdf_axis(i, i == kOuter || i == kInner ? l.y : (l - sdf_shape[i].offset).y, true);
    return row;
  }

  // superellipse_sdf of shape i at column x of the row.
  float sdf_at(int i, std::uint32_t x, const SdfRow& row) const {
    const SdfColumns& c = sdf_columns[i];
    const SdfAxis& a = row.axis[i];
    const float kx = c.k[x];
    float norm;
    if (kx == 0) norm = a.k;
    else if (a.k == 0) norm = kx;
    else norm = std::pow(c.power[x] + a.power, 1 / n);
    return (norm - 1) * sdf_shape[i].r + std::min(std::max(c.q[x], a.q), 0.0f);
  }

  void build_backdrop_columns() {
    const auto width = static_cast<std::size_t>(std::max(std::lround(W), 1L));
    backdrop_texture = s.renderPolicy.z >= 0.5f ? previous : background;
    if (backdrop_texture != nullptr &&
        (backdrop_texture->bgra == nullptr || backdrop_texture->width == 0 || backdrop_texture->height == 0))
      backdrop_texture = &kNoTexture;
    gradient_h = {dir.x * W / 2, dir.y * H / 2};
    gradient_denominator = std::max(2 * dot(gradient_h, gradient_h), 0.0001f);
    backdrop_x0.resize(width);
    backdrop_ax.resize(width);
    gradient_x.resize(width);
    for (std::size_t x = 0; x < width; ++x) {
      const float u = (x + 0.5f) / W;
      gradient_x[x] = ((u - 0.5f) * W) * gradient_h.x;
      if (backdrop_texture != nullptr && backdrop_texture != &kNoTexture)
        bilinear_axis(backdrop_u(u), backdrop_texture->width, backdrop_x0[x], backdrop_ax[x]);
    }
    backdrop_columns = true;
  }

  // Where monitor_backdrop reads its texture along x for output u.
  float backdrop_u(float u) const {
    return s.renderPolicy.z >= 0.5f ? saturate(u) : s.backgroundUv.x + saturate(u) * s.backgroundUv.z;
  }
  float backdrop_v(float v) const {
    return s.renderPolicy.z >= 0.5f ? saturate(v) : s.backgroundUv.y + saturate(v) * s.backgroundUv.w;
  }

  struct BackdropRow {
    float gradient_y, ay;
    int y0;
  };
  BackdropRow backdrop_row(std::uint32_t y) const {
    BackdropRow r{};
    const float v = (y + 0.5f) / H;
    r.gradient_y = ((v - 0.5f) * H) * gradient_h.y;
    if (backdrop_texture != nullptr && backdrop_texture != &kNoTexture)
      bilinear_axis(backdrop_v(v), backdrop_texture->height, r.y0, r.ay);
    return r;
  }

  [[gnu::always_inline]] C3 backdrop_texture_at(std::uint32_t x, const BackdropRow& r) const {
    if (backdrop_texture == nullptr || backdrop_texture == &kNoTexture) return {0, 0, 0};
    return rgb(bilinear_at(*backdrop_texture, backdrop_x0[x], backdrop_ax[x], r.y0, r.ay));
  }

  // monitor_backdrop at column x of the row.
  [[gnu::always_inline]] C3 monitor_backdrop_at(std::uint32_t x, const BackdropRow& r) const {
    if (s.renderPolicy.z >= 0.5f) return backdrop_texture_at(x, r);
    const float weight = saturate(s.composition.x);
    const float amount = saturate(0.5f + (gradient_x[x] + r.gradient_y) / gradient_denominator);
    const C3 g = lerp(rgb(s.background), rgb(s.backgroundEnd), amount * saturate(s.composition.z));
    return weight > 0 ? lerp(g, backdrop_texture_at(x, r), weight) : g;
  }

  // Row y's half of the covered-pixel test and of the source sample.
  struct CoveredRow {
    float q, ay;
    int y0;
  };
  CoveredRow covered_row(std::uint32_t y) const {
    const V2 l = output_to_local({0.5f, y + 0.5f});
    CoveredRow r;
    r.q = std::abs(l.y - inner_centre.y) - (inner_half.y - cover_r);
    bilinear_axis(source_uv(l).y, source.height, r.y0, r.ay);
    return r;
  }

  // The covered pixel's colour, as ordered_pixel's first test finds it;
  // false where that test fails or the source is not opaque there.
  [[gnu::always_inline]] bool covered_pixel(const CoveredRow& row, std::uint32_t x, C3& colour) const {
    const float qx = column_q[x];
    if (!(qx <= 0 && row.q <= 0 && std::max(qx, row.q) - cover_r <= -footprint)) return false;
    const C4 src = unpremultiply(bilinear_at(source, column_x0[x], column_ax[x], row.y0, row.ay));
    if (!(src.a >= 1)) return false;
    colour = rgb(src);
    return true;
  }

  // covered_pixel and the store of its colour in one, the four channels
  // side by side: the same products, sums and rounding per channel, for
  // the pixels from x on up to `end` while they are covered and their
  // texels need no clamping. Returns the first pixel it left for
  // covered_pixel or ordered_pixel.
  std::uint32_t covered_run(const CoveredRow& row, std::uint32_t x, std::uint32_t end, std::uint8_t* out) const {
#if defined(__SSE2__)
    const int y0 = row.y0;
    if (!(row.q <= 0 && y0 >= 0 && y0 + 1 < int(source.height))) return x;
    const float rq = row.q, r = cover_r, limit = -footprint;
    const int last = int(source.width) - 1;
    const std::uint8_t* upper_row = source.bgra + std::size_t(y0) * source.width * 4;
    const std::uint8_t* lower_row = upper_row + std::size_t(source.width) * 4;
    const float* q = column_q.data();
    const float* weights = column_ax.data();
    const int* first = column_x0.data();
    const __m128i zero = _mm_setzero_si128();
    const __m128 k = _mm_set1_ps(1.0f / 255.0f), ay = _mm_set1_ps(row.ay), one = _mm_set1_ps(1.0f),
                 full = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    for (; x < end; ++x) {
      const float qx = q[x];
      const int x0 = first[x];
      if (!(qx <= 0 && std::max(qx, rq) - r <= limit && x0 >= 0 && x0 < last)) break;
      const __m128i top =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper_row + std::size_t(x0) * 4)), zero);
      const __m128i bottom =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower_row + std::size_t(x0) * 4)), zero);
      const __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(top, zero)), k);
      const __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(top, zero)), k);
      const __m128 c = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(bottom, zero)), k);
      const __m128 d = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(bottom, zero)), k);
      const __m128 ax = _mm_set1_ps(weights[x]);
      const __m128 upper = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), ax));
      const __m128 lower = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(d, c), ax));
      const __m128 v = _mm_add_ps(upper, _mm_mul_ps(_mm_sub_ps(lower, upper), ay));
      // Opaque only: then unpremultiplying divides by exactly 1.
      if (!(_mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))) >= 1)) break;
      // saturate (NaN to 0), then round(v * 255) as unorm does.
      const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), one);
      const __m128i codes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, full), half));
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(codes, zero), zero);
      const std::uint32_t pixel = (std::uint32_t(_mm_cvtsi128_si32(bytes)) & 0x00ffffffu) | 0xff000000u;
      std::memcpy(out + std::size_t(x) * 4, &pixel, 4);
    }
#else
    (void)row, (void)end, (void)out;
#endif
    return x;
  }

  V2 to_card(V2 c) const {
    return {(s.cardRow1.y * c.x - s.cardRow0.y * c.y) / det, (-s.cardRow1.x * c.x + s.cardRow0.x * c.y) / det};
  }
  V2 output_to_local(V2 p) const { return to_card({p.x - W / 2 - s.cardRow0.z, p.y - H / 2 - s.cardRow1.z}); }

  float hard_extent_coverage(V2 l, Rect rect) const {
    if (s.composition.w >= 0.5f) {
      const float cx = rect.x + rect.w / 2, cy = rect.y + rect.h / 2;
      const float hx = std::max(rect.w / 2, 0.5f), hy = std::max(rect.h / 2, 0.5f);
      return (std::abs(l.x - cx) - hx <= 0 && std::abs(l.y - cy) - hy <= 0) ? 1.0f : 0.0f;
    }
    return superellipse_coverage(l, rect, 0, n);
  }

  float edge_coverage(V2 l, Rect rect, float r) const { return edge_coverage(l, rect, r, superellipse_sdf(l, rect, r, n)); }

  // d: superellipse_sdf(l, rect, r, n), known already.
  float edge_coverage(V2 l, Rect rect, float r, float d) const {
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

  // The same 16 x 16 samples for a card without rotation or shear: ddx and
  // ddy move along one axis each, so a sample's x depends on its column
  // alone and its y on its row alone, and each half of the distance is
  // worked out 16 times instead of 256. Every sample's distance is the
  // superellipse's, term for term; where both axes reach into the corner,
  // the root is taken only when the sum of powers is too close to 1 to
  // tell the side of the edge without it.
  float axis_edge_coverage(V2 l, Rect rect, float r) const {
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
      // No sample reaches past both straight sides: for every one of them
      // one of kx and ky is 0 and the norm is the other, which is also
      // their sum.
#if defined(__SSE2__)
      const __m128 rr = _mm_set1_ps(r), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
      __m128i inside = _mm_setzero_si128();
      for (int y = 0; y < 16; ++y) {
        const __m128 sy = _mm_set1_ps(qy[y]), ny = _mm_set1_ps(ky[y]);
        for (int x = 0; x < 16; x += 4) {
          const __m128 sx = _mm_loadu_ps(qx + x), nx = _mm_loadu_ps(kx + x);
          // std::max(qx, qy) and std::min(that, 0), NaNs and all.
          const __m128 m = _mm_min_ps(zero, _mm_max_ps(sy, sx));
          const __m128 d = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_add_ps(nx, ny), one), rr), m);
          inside = _mm_sub_epi32(inside, _mm_castps_si128(_mm_cmple_ps(d, zero)));
        }
      }
      alignas(16) std::int32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), inside);
      count = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#else
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          if ((kx[x] + ky[y] - 1) * r + std::min(std::max(qx[x], qy[y]), 0.0f) <= 0) ++count;
#endif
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

  float shadow_alpha(V2 l, const Float4& row) const {
    const float d = superellipse_sdf(l - V2{row.x / scale, row.y / scale}, outer_rect, R / scale, n) * scale;
    const float sigma = std::max(row.z, 0.75f);
    const float o = std::max(d, 0.0f);
    return std::exp(-0.5f * o * o / (sigma * sigma)) * row.w;
  }

  float monitor_shadow_alpha(V2 l, const Float4& row, V2 offset, float own) const {
    if (row.w == 0 || own <= -0.75f) return 0;
    const float shifted = superellipse_sdf(l - offset, outer_rect, R / scale, n) * scale;
    return gaussian_step_alpha(shifted, row.z) * smoothstep(-0.75f, 0.75f, own) * row.w;
  }

  // The same with the shifted distance from the separable tables.
  float monitor_shadow_alpha(const Float4& row, int shape, std::uint32_t x, const SdfRow& sdf, float own) const {
    if (row.w == 0 || own <= -0.75f) return 0;
    const float shifted = sdf_at(shape, x, sdf) * scale;
    return gaussian_step_alpha(shifted, row.z) * smoothstep(-0.75f, 0.75f, own) * row.w;
  }

  // Output pixels beyond which nothing of the card reaches: its shadows'
  // Gaussian tails (six sigma, far below an 8-bit step) and its edge.
  float reach() const {
    float r = footprint * scale + 2;
    for (const Float4* row : {&s.shadowNear, &s.shadowFar})
      if (row->w != 0)
        r = std::max(r, std::hypot(row->x, row->y) + 6 * std::max({0.75f, row->z, row->z / 2}) * 1.5f + 2);
    return r;
  }

  C4 sample_single(V2 uv) const { return bilinear(source, uv.x, uv.y); }

  C4 sample_downscale(V2 uv) const {
    const float sw = std::max<float>(source.width, 1), sh = std::max<float>(source.height, 1);
    if (column_scale.x >= 0.9995f && column_scale.y >= 0.9995f) return sample_single(uv);
    const V2 fp{std::max(1 / column_scale.x, 1.0f), std::max(1 / column_scale.y, 1.0f)};
    const V2 lo{(s.cropUv.x * sw + 0.5f) / sw, (s.cropUv.y * sh + 0.5f) / sh};
    const V2 hi{((s.cropUv.x + s.cropUv.z) * sw - 0.5f) / sw, ((s.cropUv.y + s.cropUv.w) * sh - 0.5f) / sh};
    return footprint_taps(source, uv, fp, {sw, sh}, lo, hi);
  }

  static C4 footprint_taps(const SceneTexture& t, V2 uv, V2 fp, V2 size, V2 lo, V2 hi) {
    static constexpr float offsets[4] = {-0.45f, -0.15f, 0.15f, 0.45f};
    static constexpr float weights[4] = {0.18f, 0.32f, 0.32f, 0.18f};
    C4 sum;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const float u = std::clamp(uv.x + offsets[i] * fp.x / size.x, lo.x, hi.x);
        const float v = std::clamp(uv.y + offsets[j] * fp.y / size.y, lo.y, hi.y);
        const C4 c = bilinear(t, u, v);
        const float w = weights[i] * weights[j];
        sum.r += c.r * w;
        sum.g += c.g * w;
        sum.b += c.b * w;
        sum.a += c.a * w;
      }
    return sum;
  }

  C4 sample_for_output(V2 uv) const { return s.renderPolicy.w < 0.9995f ? sample_downscale(uv) : sample_single(uv); }

  // The nine taps along one axis: uv on that axis, the texture's size, the
  // card's scale along it and the crop's start and size in UV.
  static void lanczos_taps(float uv, float size, float scale, float crop, float crop_size, float* weights,
                           float* positions) {
    const float sp = uv * size - 0.5f;
    const float base = std::floor(sp);
    const float f = std::min(scale, 1.0f);
    const float lo = crop * size, hi = (crop + crop_size) * size - 1;
    for (int i = 0; i < 9; ++i) {
      const float t = base + float(i - 4);
      weights[i] = lanczos((sp - t) * f, 3) * f;
      positions[i] = (std::clamp(t, lo, std::max(lo, hi)) + 0.5f) / size;
    }
  }

  // One axis's nine taps as eighteen texels: each bilinear tap at uv p
  // reads texels floor(p size - 0.5) and the next, clamped to the texture.
  static float split_taps(const float* weights, const float* positions, float size, Tap* out) {
    float sum = 0;
    const int last = int(size) - 1;
    for (int i = 0; i < 9; ++i) {
      const float x = positions[i] * size - 0.5f;
      const float fx = std::floor(x), ax = x - fx;
      const int x0 = int(std::clamp(fx, -1.0f, size));
      out[2 * i] = {std::clamp(x0, 0, last), weights[i] * (1 - ax)};
      out[2 * i + 1] = {std::clamp(x0 + 1, 0, last), weights[i] * ax};
      sum += weights[i];
    }
    return sum;
  }

  void build_lanczos_tables() {
    columns = std::size_t(std::max(std::lround(W), 1L));
    rows = std::size_t(std::max(std::lround(H), 1L));
    column_taps.resize(columns * 18);
    row_taps.resize(rows * 18);
    column_sums.resize(columns);
    row_sums.resize(rows);
    float weights[9], positions[9];
    for (std::size_t x = 0; x < columns; ++x) {
      const V2 su = source_uv(output_to_local({float(x) + 0.5f, 0.5f}));
      lanczos_taps(su.x, float(source.width), column_scale.x, s.cropUv.x, s.cropUv.z, weights, positions);
      column_sums[x] = split_taps(weights, positions, float(source.width), &column_taps[x * 18]);
    }
    std::vector<char> needed(source.height, 0);
    for (std::size_t y = 0; y < rows; ++y) {
      const V2 su = source_uv(output_to_local({0.5f, float(y) + 0.5f}));
      lanczos_taps(su.y, float(source.height), column_scale.y, s.cropUv.y, s.cropUv.w, weights, positions);
      row_sums[y] = split_taps(weights, positions, float(source.height), &row_taps[y * 18]);
      for (int i = 0; i < 18; ++i)
        if (row_taps[y * 18 + i].weight != 0) needed[std::size_t(row_taps[y * 18 + i].index)] = 1;
    }
    filtered->resize(std::size_t(source.height) * columns * 4);
    constexpr float k = 1.0f / 255.0f;
    for_each_row(source.height, [&](std::uint32_t sy) {
      if (!needed[sy]) return;
      const std::uint8_t* line = source.bgra + std::size_t(sy) * source.width * 4;
      float* out = filtered->data() + std::size_t(sy) * columns * 4;
      for (std::size_t x = 0; x < columns; ++x) {
        float r = 0, g = 0, b = 0, a = 0;
        for (const Tap* t = &column_taps[x * 18]; t != &column_taps[x * 18 + 18]; ++t) {
          if (t->weight == 0) continue;
          const std::uint8_t* p = line + std::size_t(t->index) * 4;
          r += p[2] * t->weight;
          g += p[1] * t->weight;
          b += p[0] * t->weight;
          a += p[3] * t->weight;
        }
        out[x * 4] = r * k;
        out[x * 4 + 1] = g * k;
        out[x * 4 + 2] = b * k;
        out[x * 4 + 3] = a * k;
      }
    });
    separable = true;
  }

  C4 sample_lanczos(V2 uv, std::uint32_t x, std::uint32_t y) const {
    if (separable && x < columns && y < rows) {
      C4 sum;
      for (const Tap* t = &row_taps[std::size_t(y) * 18]; t != &row_taps[std::size_t(y) * 18 + 18]; ++t) {
        if (t->weight == 0) continue;
        const float* h = filtered->data() + (std::size_t(t->index) * columns + x) * 4;
        sum.r += h[0] * t->weight;
        sum.g += h[1] * t->weight;
        sum.b += h[2] * t->weight;
        sum.a += h[3] * t->weight;
      }
      const float k = 1 / std::max(column_sums[x] * row_sums[y], 0.00001f);
      return {sum.r * k, sum.g * k, sum.b * k, sum.a * k};
    }
    float wx[9], wy[9], px[9], py[9];
    lanczos_taps(uv.x, float(source.width), column_scale.x, s.cropUv.x, s.cropUv.z, wx, px);
    lanczos_taps(uv.y, float(source.height), column_scale.y, s.cropUv.y, s.cropUv.w, wy, py);
    return lanczos_sum(wx, wy, px, py);
  }

  C4 lanczos_sum(const float* wx, const float* wy, const float* px, const float* py) const {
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

  C3 sample_background(V2 uv) const {
    const SceneTexture& t = *background;
    if (s.renderPolicy.w >= 0.9995f) return rgb(bilinear(t, uv.x, uv.y));
    const float tw = std::max<float>(t.width, 1), th = std::max<float>(t.height, 1);
    const V2 fp{std::max(tw * s.backgroundUv.z / std::max(W, 1.0f), 1.0f),
                std::max(th * s.backgroundUv.w / std::max(H, 1.0f), 1.0f)};
    const V2 lo{(s.backgroundUv.x * tw + 0.5f) / tw, (s.backgroundUv.y * th + 0.5f) / th};
    const V2 hi{((s.backgroundUv.x + s.backgroundUv.z) * tw - 0.5f) / tw,
                ((s.backgroundUv.y + s.backgroundUv.w) * th - 0.5f) / th};
    return rgb(footprint_taps(t, uv, fp, {tw, th}, lo, hi));
  }

  C3 texture_backdrop(V2 uv) const {
    if (background == nullptr) return {0, 0, 0};
    return sample_background({s.backgroundUv.x + saturate(uv.x) * s.backgroundUv.z,
                              s.backgroundUv.y + saturate(uv.y) * s.backgroundUv.w});
  }

  C3 canvas_gradient(V2 uv) const {
    const V2 p{(uv.x - 0.5f) * W, (uv.y - 0.5f) * H};
    const V2 h{dir.x * W / 2, dir.y * H / 2};
    const float amount = saturate(0.5f + dot(p, h) / std::max(2 * dot(h, h), 0.0001f));
    return lerp(rgb(s.background), rgb(s.backgroundEnd), amount * saturate(s.composition.z));
  }

  C3 previous_at(V2 uv) const {
    if (previous == nullptr) return {0, 0, 0};
    return rgb(bilinear(*previous, saturate(uv.x), saturate(uv.y)));
  }

  C3 monitor_backdrop(V2 uv) const {
    if (s.renderPolicy.z >= 0.5f) return previous_at(uv);
    const float weight = saturate(s.composition.x);
    const C3 g = canvas_gradient(uv);
    return weight > 0 ? lerp(g, texture_backdrop(uv), weight) : g;
  }

  C3 authored_backdrop(V2 uv) const {
    if (s.renderPolicy.z >= 0.5f) return previous_at(uv);
    const float g = saturate(dot({uv.x - 0.5f, uv.y - 0.5f}, dir) + 0.5f);
    const C3 authored = lerp(rgb(s.background), rgb(s.backgroundEnd), g * saturate(s.composition.z));
    const float weight = saturate(s.composition.x);
    return weight > 0 ? lerp(authored, texture_backdrop(uv), weight) : authored;
  }

  V2 source_uv(V2 l) const {
    const V2 lu{(l.x - source_rect.x) / std::max(source_rect.w, 0.00001f),
                (l.y - source_rect.y) / std::max(source_rect.h, 0.00001f)};
    V2 su{s.cropUv.x + lu.x * s.cropUv.z, s.cropUv.y + lu.y * s.cropUv.w};
    if (s.renderPolicy.y >= 0.5f) su.x = s.cropUv.x + s.cropUv.z - lu.x * s.cropUv.z;
    return su;
  }

  C4 unpremultiply(C4 c) const {
    if (s.layerPolicy.y < 0.5f) return c;
    if (c.a > 0.00001f) return {c.r / c.a, c.g / c.a, c.b / c.a, c.a};
    return {0, 0, 0, c.a};
  }

  C3 ordered_pixel(V2 p, V2 uv, V2 l, std::uint32_t x, const CoveredRow& covered, const BackdropRow& backdrop_row,
                   const SdfRow& sdf) const {
    // With the covered columns the row has made this very test already.
    if (may_cover && !covered_columns) {
      // At least one pixel footprint inside the card's straight sides (its
      // corners are rounded inwards only): the card covers the pixel fully,
      // no shadow or housing shows through, and an opaque source replaces
      // the backdrop.
      const float r = std::clamp(s.style.x / scale, 0.5f, std::min(inner_half.x, inner_half.y));
      const float qx = std::abs(l.x - inner_centre.x) - (inner_half.x - r);
      const float qy = std::abs(l.y - inner_centre.y) - (inner_half.y - r);
      if (qx <= 0 && qy <= 0 && std::max(qx, qy) - r <= -footprint) {
        const C4 src = unpremultiply(sample_for_output(source_uv(l)));
        if (src.a >= 1) return rgb(src);
      }
    }
    C3 colour = backdrop_columns ? monitor_backdrop_at(x, backdrop_row) : monitor_backdrop(uv);
    const float outer_d = separable_sdf ? sdf_at(kOuter, x, sdf) : superellipse_sdf(l, outer_rect, R / scale, n);
    const float own = outer_d * scale;
    if (own > far_reach) return colour;
    const float near = separable_sdf ? monitor_shadow_alpha(s.shadowNear, kNearShadow, x, sdf, own)
                                     : monitor_shadow_alpha(l, s.shadowNear, inv_offset_near, own);
    const float far = separable_sdf ? monitor_shadow_alpha(s.shadowFar, kFarShadow, x, sdf, own)
                                    : monitor_shadow_alpha(l, s.shadowFar, inv_offset_far, own);
    colour = lerp(colour, C3{0, 0, 0}, saturate(1 - (1 - near) * (1 - far)));
    const float mode = std::round(s.style.z);
    const float inner_cov =
        separable_sdf ? edge_coverage(l, source_rect, s.style.x / scale, sdf_at(kInner, x, sdf))
                      : edge_coverage(l, source_rect, s.style.x / scale);
    if (mode >= 2) {
      const float ring = edge_coverage(l, outer_rect, R / scale, outer_d) * (1 - inner_cov);
      if (ring > 0) colour = lerp(colour, housing_colour(uv, l, mode), saturate(ring * (mode >= 4 ? 1 : s.glassTint.w)));
    }
    // Beyond the card's edge the source has no share, whatever it holds.
    if (!(inner_cov > 0)) return colour;
    // The covered columns hold this very sample's texels and weights.
    const C4 src = unpremultiply(covered_columns ? bilinear_at(source, column_x0[x], column_ax[x], covered.y0, covered.ay)
                                                 : sample_for_output(source_uv(l)));
    const float a = inner_cov * src.a * (1 - s.layerPolicy.z);
    if (a > 0) colour = lerp(colour, blend_source(colour, rgb(src), s.layerPolicy.w), saturate(a));
    (void)p;
    return colour;
  }

  C3 housing_colour(V2 uv, V2 l, float mode) const {
    C3 hc = rgb(s.glassTint);
    if (mode == 4 || mode == 5) {
      const V2 ru{saturate((uv.x - 0.5f) / 1.012f + 0.5f), saturate((uv.y - 0.5f) / 1.012f + 0.5f)};
      C3 rc = monitor_backdrop(ru);
      const float lu = luma(rc);
      rc = lerp(C3{lu, lu, lu}, rc, 1.08f);
      rc = {(rc.r - 0.5f) * 1.035f + 0.5f, (rc.g - 0.5f) * 1.035f + 0.5f, (rc.b - 0.5f) * 1.035f + 0.5f};
      hc = mode == 5 ? lerp(rc, C3{1, 1, 1}, 0.035f) : lerp(rc, rgb(s.glassTint), s.glassTint.w);
    }
    const V2 oc{outer_rect.x + outer_rect.w / 2, outer_rect.y + outer_rect.h / 2};
    if (mode == 5) {
      static constexpr float phi[4] = {0, 1.72787595947f, 3.26725635973f, 4.77522083346f};
      static constexpr float radius[4] = {1.0f, 0.88f, 0.72f, 0.82f};
      static constexpr float centre_alpha[4] = {0.78f, 0.72f, 0.58f, 0.62f};
      const C3 colours[4] = {rgb(s.watercolorLime), rgb(s.watercolorPeach), C3{0.88627451f, 1.0f, 0.66274510f},
                             C3{1.0f, 0.76078431f, 0.65098039f}};
      const float phase = s.style.w * 6.28318530718f;
      for (int i = 0; i < 4; ++i) {
        const float orbit = phase + phi[i] + 0.24f * std::sin(0.73f * phase + phi[i]);
        const V2 bloom{std::cos(orbit) * outer_rect.w * 0.46f, std::sin(orbit) * outer_rect.h * 0.46f};
        const float a = saturate(length((l - oc) - bloom) /
                                 std::max(std::max(outer_rect.w, outer_rect.h) * 0.34f * radius[i], 0.001f));
        const float alpha =
            0.72f * (a > 0.34f ? lerp(0.30f, 0.0f, (a - 0.34f) / 0.66f) : lerp(centre_alpha[i], 0.30f, a / 0.34f));
        hc = lerp(hc, colours[i], alpha);
      }
    }
    if (mode == 4 || mode == 5) {
      const float d_outer = superellipse_sdf(l, outer_rect, R / scale, n);
      const float d_inner = superellipse_sdf(l, source_rect, s.style.x / scale, n);
      const float outer_stroke = 1 - smoothstep(0.5f, 1.5f, std::abs(d_outer * scale));
      const float inner_stroke = 1 - smoothstep(0.5f, 1.5f, std::abs(d_inner * scale));
      const V2 zw{outer_rect.w, outer_rect.h};
      const float e = saturate(0.5f + dot(l - oc, zw) / std::max(dot(zw, zw), 0.0001f));
      const C3 white{1, 1, 1};
      const C3 edge = e <= 0.54f ? white : lerp(white, C3{4 / 255.0f, 10 / 255.0f, 20 / 255.0f}, (e - 0.54f) / 0.46f);
      const float edge_opacity = e <= 0.54f ? lerp(0.46f, 0.10f, e / 0.54f) : lerp(0.10f, 0.14f, (e - 0.54f) / 0.46f);
      hc = lerp(hc, edge, saturate(outer_stroke * edge_opacity));
      hc = lerp(hc, white, saturate(inner_stroke * 0.22f));
    }
    return hc;
  }

  C3 authored_pixel(V2 uv, V2 l, std::uint32_t x, std::uint32_t y) const {
    const bool shifted = s.style.x > 0.0001f && s.composition.w < 0.5f;
    const V2 al = shifted ? V2{l.x - 0.5f / scale, l.y - 0.5f / scale} : l;
    const float inner =
        superellipse_coverage(al, mask_rect, s.style.x / scale, n) * hard_extent_coverage(l, source_rect);
    if (may_cover && inner >= 1) {
      // Fully covered: no shadow or housing shows, and an opaque source
      // replaces the backdrop.
      const float outer = superellipse_coverage(al, authored_outer, R / scale, n) * hard_extent_coverage(l, outer_rect);
      if (outer >= 1) {
        const C4 src = unpremultiply(s.composition.w >= 0.5f ? sample_for_output(source_uv(l))
                                                              : sample_lanczos(source_uv(l), x, y));
        if (src.a >= 1) return saturate(to_srgb(to_linear(rgb(src))));
      }
    }
    if (superellipse_sdf(l, outer_rect, R / scale, n) * scale > far_reach)
      return saturate(to_srgb(to_linear(authored_backdrop(uv))));
    const float outer = superellipse_coverage(al, authored_outer, R / scale, n) * hard_extent_coverage(l, outer_rect);
    float shadow = 0;
    if (s.shadowNear.w != 0 || s.shadowFar.w != 0)
      shadow = (1 - (1 - shadow_alpha(l, s.shadowNear)) * (1 - shadow_alpha(l, s.shadowFar))) * (1 - outer);
    C3 colour = lerp(to_linear(authored_backdrop(uv)), C3{0, 0, 0}, saturate(shadow));
    float amount = inner * (1 - s.layerPolicy.z);
    if (s.composition.w < -0.5f) amount = 0;
    if (amount > 0) {
      const V2 su = source_uv(l);
      const C4 src = unpremultiply(s.composition.w >= 0.5f ? sample_for_output(su) : sample_lanczos(su, x, y));
      amount *= src.a;
      if (s.composition.w >= 0.5f || s.layerPolicy.x >= 0.5f || s.layerPolicy.w >= 0.5f) {
        const C3 d = to_srgb(colour);
        colour = to_linear(lerp(d, blend_source(d, rgb(src), s.layerPolicy.w), amount));
      } else {
        colour = lerp(colour, to_linear(rgb(src)), amount);
      }
    }
    if (s.style.z >= 2) {
      const float ring = saturate(outer - inner);
      if (ring > 0) {
        const V2 ru{saturate((uv.x - 0.5f) * 1.012f + 0.5f), saturate((uv.y - 0.5f) * 1.012f + 0.5f)};
        const C3 glass = lerp(to_linear(authored_backdrop(ru)), to_linear(rgb(s.glassTint)), saturate(s.glassTint.w));
        C3 housing = glass;
        if (s.style.z >= 5) {
          const float t = s.outputSizeTime.z * 0.42f + uv.x * 7.1f + uv.y * 4.7f;
          const float band = smoothstep(0.16f, 0.84f, 0.5f + 0.5f * std::sin(t + 1.8f * std::sin(0.61f * t)));
          housing = lerp(to_linear(rgb(s.watercolorLime)), to_linear(rgb(s.watercolorPeach)), band);
        }
        const float edge = saturate(1 - std::abs(superellipse_sdf(l, outer_rect, R / scale, n) * scale) /
                                            std::max(s.style.y, 1.0f));
        const float highlight = 0.12f * edge * edge * edge * edge * edge;
        housing = {housing.r + highlight, housing.g + highlight, housing.b + highlight};
        colour = lerp(colour, housing, ring);
      }
    }
    return saturate(to_srgb(colour));
  }

  // The columns of one output row that a ring or a cursor copy can touch;
  // every other pixel of the row would leave it unchanged.
  struct Span {
    std::uint32_t index, begin, end;
  };

  // Columns [begin, end) whose centres lie within `reach` of `centre` along
  // x, on a row whose centre is `dy` from it; unbounded when anything is
  // not finite, so such a pass still meets every pixel as before.
  static bool span_of(bool bounded, float centre_x, float dy, float reach, std::uint32_t width, std::uint32_t& begin,
                      std::uint32_t& end) {
    if (!bounded || !std::isfinite(centre_x) || !std::isfinite(dy) || !std::isfinite(reach)) {
      begin = 0;
      end = width;
      return true;
    }
    if (std::abs(dy) > reach) return false;
    const double half = std::sqrt(std::max(double(reach) * reach - double(dy) * dy, 0.0)) + 1;
    const double lo = std::ceil(double(centre_x) - half - 0.5), hi = std::floor(double(centre_x) + half - 0.5) + 1;
    begin = std::uint32_t(std::clamp(lo, 0.0, double(width)));
    end = std::uint32_t(std::clamp(hi, 0.0, double(width)));
    return begin < end;
  }

  // The rings in drawing order that reach row y: a ring is met only within
  // its outer radius (the loop below skips every pixel beyond it), widened
  // by a pixel against rounding.
  std::size_t ring_spans(std::uint32_t y, std::uint32_t width, Span* spans) const {
    std::size_t count = 0;
    const float py = y + 0.5f;
    for (std::size_t i = 0; i < kSceneClickRows; ++i) {
      const Float4& c = s.clickColor[i];
      if (c.w <= 0) break;
      const Float4& g = s.clickGeometry[i];
      if (g.z <= 0) continue;
      const float hs = std::max(c.w / 2, 0.5f);
      const float reach = std::max(std::max({g.z, g.w, 0.0f}) + hs + 0.75f, s.clickStyle[i].x + 0.75f) + 1;
      const bool bounded = std::isfinite(g.z) && std::isfinite(g.w) && std::isfinite(c.w) && std::isfinite(s.clickStyle[i].x);
      std::uint32_t begin, end;
      if (span_of(bounded, g.x, py - g.y, reach, width, begin, end)) spans[count++] = {std::uint32_t(i), begin, end};
    }
    return count;
  }

  // The cursor copies (trails, then the cursor) that reach row y: a copy
  // shows only within its rectangle, turned about its pivot, so within the
  // rectangle's farthest corner from the pivot.
  std::size_t cursor_spans(std::uint32_t y, std::uint32_t width, Span* spans) const {
    if (cursor == nullptr || s.cursorStyle.y < 0.5f || s.cursorRect.z <= 0 || s.cursorRect.w <= 0) return 0;
    std::size_t count = 0;
    const float py = y + 0.5f;
    const auto add = [&](std::uint32_t index, V2 t) {
      const V2 pivot{s.cursorPivot.x + t.x, s.cursorPivot.y + t.y};
      const float x0 = s.cursorRect.x + t.x - pivot.x, y0 = s.cursorRect.y + t.y - pivot.y;
      const float x1 = x0 + s.cursorRect.z, y1 = y0 + s.cursorRect.w;
      const float reach = std::sqrt(std::max(x0 * x0, x1 * x1) + std::max(y0 * y0, y1 * y1)) + 2;
      const bool bounded = std::isfinite(cursor_cos) && std::isfinite(cursor_sin) && std::isfinite(pivot.y);
      std::uint32_t begin, end;
      if (span_of(bounded, pivot.x, py - pivot.y, reach, width, begin, end)) spans[count++] = {index, begin, end};
    };
    for (std::uint32_t i = 0; i < s.cursorTrail.size(); ++i)
      if (s.cursorTrail[i].w >= 0.5f) add(i, {s.cursorTrail[i].x, s.cursorTrail[i].y});
    add(std::uint32_t(s.cursorTrail.size()), {0, 0});
    return count;
  }

  C3 ring(C3 colour, V2 p, std::size_t i) const {
    const Float4& c = s.clickColor[i];
    const Float4& g = s.clickGeometry[i];
    const Float4& st = s.clickStyle[i];
    const float d = length(p - V2{g.x, g.y});
    const float hs = std::max(c.w / 2, 0.5f);
    if (d > std::max({g.z, g.w, 0.0f}) + hs + 0.75f && d > st.x + 0.75f) return colour;  // beyond every ring
    const float primary = (1 - smoothstep(hs - 0.75f, hs + 0.75f, std::abs(d - g.z))) * st.y;
    const float secondary = (1 - smoothstep(hs - 0.75f, hs + 0.75f, std::abs(d - g.w))) * st.z;
    const float fill = (1 - smoothstep(st.x - 0.75f, st.x + 0.75f, d)) * st.w;
    const float a = saturate(1 - (1 - primary) * (1 - secondary) * (1 - fill));
    return lerp(colour, rgb(c), a);
  }

  C3 cursor_copy_at(C3 colour, V2 p, std::uint32_t index) const {
    if (index < s.cursorTrail.size()) {
      const Float4& trail = s.cursorTrail[index];
      return cursor_copy(colour, p, {trail.x, trail.y}, trail.z * s.cursorStyle.x);
    }
    return cursor_copy(colour, p, {0, 0}, s.cursorStyle.x);
  }

  C3 cursor_copy(C3 colour, V2 p, V2 t, float opacity) const {
    const V2 pivot{s.cursorPivot.x + t.x, s.cursorPivot.y + t.y};
    const V2 r = p - pivot;
    const V2 q = V2{r.x * cursor_cos - r.y * cursor_sin, r.x * cursor_sin + r.y * cursor_cos} + pivot;
    const V2 uv{(q.x - (s.cursorRect.x + t.x)) / s.cursorRect.z, (q.y - (s.cursorRect.y + t.y)) / s.cursorRect.w};
    if (uv.x < 0 || uv.x > 1 || uv.y < 0 || uv.y > 1) return colour;
    const int k = std::clamp(int(std::ceil(s.cursorStyle.w / std::max(s.cursorRect.z, 1.0f))), 1, 16);
    const float c = (k - 1) / 2.0f, step = 1 / std::max(s.cursorStyle.w, 1.0f);
    C4 sum;
    const SceneTexture& raster = *cursor;
    if (raster.bgra != nullptr && raster.width != 0 && raster.height != 0) {
      // The k x k samples lie on k columns and k rows of the raster: each
      // one's texels and weights are worked out once, not k times.
      int x0[16], y0[16];
      float ax[16], ay[16];
      for (int i = 0; i < k; ++i) {
        bilinear_axis(uv.x + (i - c) * step, raster.width, x0[i], ax[i]);
        bilinear_axis(uv.y + (i - c) * step, raster.height, y0[i], ay[i]);
      }
      for (int y = 0; y < k; ++y)
        for (int x = 0; x < k; ++x) {
          const C4 v = bilinear_at(raster, x0[x], ax[x], y0[y], ay[y]);
          sum.r += v.r;
          sum.g += v.g;
          sum.b += v.b;
          sum.a += v.a;
        }
    }
    const float inv = 1.0f / float(k * k);
    return lerp(colour, C3{sum.r * inv, sum.g * inv, sum.b * inv}, saturate(sum.a * inv * opacity));
  }

  void row(std::uint32_t y, std::uint8_t* out) const {
    const auto width = static_cast<std::uint32_t>(std::max(std::lround(W), 1L));
    // Every trail copy and the cursor itself.
    Span rings[kSceneClickRows], copies[std::tuple_size_v<decltype(SceneConstants::cursorTrail)> + 1];
    const std::size_t ring_count = ring_spans(y, width, rings), copy_count = cursor_spans(y, width, copies);
    const CoveredRow covered = covered_columns ? covered_row(y) : CoveredRow{};
    const BackdropRow backdrop = backdrop_columns ? backdrop_row(y) : BackdropRow{};
    const SdfRow sdf = separable_sdf ? sdf_row(y) : SdfRow{};
    // Columns outside every ring and cursor span keep the layer's colour.
    std::uint32_t marked_begin = width, marked_end = 0;
    for (std::size_t i = 0; i < ring_count; ++i)
      marked_begin = std::min(marked_begin, rings[i].begin), marked_end = std::max(marked_end, rings[i].end);
    for (std::size_t i = 0; i < copy_count; ++i)
      marked_begin = std::min(marked_begin, copies[i].begin), marked_end = std::max(marked_end, copies[i].end);
    for (std::uint32_t x = 0; x < width; ++x) {
      if (covered_columns && (x < marked_begin || x >= marked_end)) {
        const std::uint32_t next = covered_run(covered, x, x < marked_begin ? marked_begin : width, out);
        if (next != x) {
          x = next - 1;
          continue;
        }
      }
      const V2 p{x + 0.5f, y + 0.5f};
      C3 colour;
      if (!covered_columns || !covered_pixel(covered, x, colour)) {
        const V2 uv{p.x / W, p.y / H};
        const V2 l = output_to_local(p);
        colour = ordered ? ordered_pixel(p, uv, l, x, covered, backdrop, sdf) : authored_pixel(uv, l, x, y);
      }
      for (std::size_t i = 0; i < ring_count; ++i)
        if (x >= rings[i].begin && x < rings[i].end) colour = ring(colour, p, rings[i].index);
      for (std::size_t i = 0; i < copy_count; ++i)
        if (x >= copies[i].begin && x < copies[i].end) colour = cursor_copy_at(colour, p, copies[i].index);
      store(out + std::size_t(x) * 4, saturate(colour));
    }
  }
};

}  // namespace

namespace {

double srgb_to_linear_exact(double v) { return v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double linear_to_srgb_exact(double v) {
  v = std::max(v, 0.0);
  return v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Both transfers over [0, 1] sampled finely enough that linear
// interpolation stays within a few thousandths of an 8-bit step; the
// encoding's steep start is tabled on a square-root scale.
constexpr int kTransferSteps = 8192;

struct TransferTables {
  std::vector<float> to_linear, to_srgb;
  TransferTables() : to_linear(kTransferSteps + 2), to_srgb(kTransferSteps + 2) {
    for (int i = 0; i <= kTransferSteps + 1; ++i) {
      const double t = double(i) / kTransferSteps;
      to_linear[std::size_t(i)] = float(srgb_to_linear_exact(t));
      to_srgb[std::size_t(i)] = float(linear_to_srgb_exact(t * t));
    }
  }
};

const TransferTables& tables() {
  static const TransferTables t;
  return t;
}

float interpolate(const std::vector<float>& table, float position) {
  const int i = int(position);
  const float f = position - float(i);
  return table[std::size_t(i)] + (table[std::size_t(i) + 1] - table[std::size_t(i)]) * f;
}

}  // namespace

float srgb_to_linear(float v) {
  if (!(v > 0)) return v < 0 ? float(srgb_to_linear_exact(v)) : 0.0f;
  if (v >= 1) return float(srgb_to_linear_exact(v));
  return interpolate(tables().to_linear, v * kTransferSteps);
}

float linear_to_srgb(float v) {
  if (!(v > 0)) return 0.0f;
  if (v >= 1) return float(linear_to_srgb_exact(v));
  return interpolate(tables().to_srgb, std::sqrt(v) * kTransferSteps);
}

void draw_layer_pass(const SceneConstants& scene, const SceneTexture& source, const SceneTexture* background,
                     const SceneTexture* cursor, const SceneTexture* previous, BgraFrame& target) {
  // The horizontal Lanczos pass of one draw; kept between draws on this
  // thread so a frame does not allocate it again.
  thread_local std::vector<float> filtered;
  const LayerKernel kernel(scene, source, background, cursor, previous, &filtered);
  for_each_row(target.height, [&](std::uint32_t y) { kernel.row(y, &target.pixels[std::size_t(y) * target.width * 4]); });
}

void draw_gradient_pass(const SceneConstants& scene, BgraFrame& target) {
  const SceneTexture none;
  const LayerKernel kernel(scene, none, nullptr, nullptr, nullptr);
  for_each_row(target.height, [&](std::uint32_t y) {
    std::uint8_t* out = &target.pixels[std::size_t(y) * target.width * 4];
    for (std::uint32_t x = 0; x < target.width; ++x)
      store(out + std::size_t(x) * 4, kernel.canvas_gradient({(x + 0.5f) / kernel.W, (y + 0.5f) / kernel.H}));
  });
}

void draw_static_blur_pass(const StaticBlurPass& pass, const SceneTexture& source, BgraFrame& target) {
  const float sigma = std::max(pass.outputSizeSigma.z, 0.001f);
  const int radius = std::min(int(std::ceil(3 * sigma)), 96);
  const bool through_crop = pass.outputSizeSigma.w >= 0.5f;
  const bool padded = pass.direction.w >= 0.5f;
  const V2 pad{pass.direction.z / pass.outputSizeSigma.x, pass.direction.z / pass.outputSizeSigma.y};
  std::vector<float> weights(std::size_t(2 * radius + 1));
  float total = 0;
  for (int k = -radius; k <= radius; ++k) total += weights[std::size_t(k + radius)] = std::exp(-0.5f * k * k / (sigma * sigma));
  const float inv = 1 / std::max(total, 0.00001f);
  for_each_row(target.height, [&](std::uint32_t y) {
    std::uint8_t* out = &target.pixels[std::size_t(y) * target.width * 4];
    for (std::uint32_t x = 0; x < target.width; ++x) {
      const V2 uv{saturate((x + 0.5f) / pass.outputSizeSigma.x), saturate((y + 0.5f) / pass.outputSizeSigma.y)};
      V2 base = uv, lo{0, 0}, hi{1, 1};
      if (through_crop) {
        base = {pass.cropUv.x + uv.x * pass.cropUv.z, pass.cropUv.y + uv.y * pass.cropUv.w};
        lo = {pass.cropUv.x, pass.cropUv.y};
        hi = {pass.cropUv.x + pass.cropUv.z, pass.cropUv.y + pass.cropUv.w};
      }
      C4 sum;
      for (int k = -radius; k <= radius; ++k) {
        const V2 sp{base.x + pass.direction.x * k, base.y + pass.direction.y * k};
        if (padded && (sp.x < -pad.x || sp.x > 1 + pad.x || sp.y < -pad.y || sp.y > 1 + pad.y)) continue;
        const C4 c = bilinear(source, std::clamp(sp.x, lo.x, hi.x), std::clamp(sp.y, lo.y, hi.y));
        const float w = weights[std::size_t(k + radius)];
        sum.r += c.r * w;
        sum.g += c.g * w;
        sum.b += c.b * w;
        sum.a += c.a * w;
      }
      std::uint8_t* d = out + std::size_t(x) * 4;
      d[0] = unorm(sum.b * inv);
      d[1] = unorm(sum.g * inv);
      d[2] = unorm(sum.r * inv);
      d[3] = padded ? 255 : unorm(sum.a * inv);
    }
  });
}

BgraFrame blur_static_background(const SceneTexture& source, const Float4& crop, std::uint32_t width,
                                 std::uint32_t height, float sigma, bool padded_edge) {
  const float shader_sigma = std::min(sigma, 32.0f);
  const float padding = std::ceil(2 * sigma);
  const float edge = padded_edge ? 1.0f : 0.0f;
  BgraFrame middle{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  BgraFrame final_frame = middle;
  StaticBlurPass h{{float(width), float(height), shader_sigma, 1}, crop, {crop.z / float(width), 0, padding, edge}};
  draw_static_blur_pass(h, source, middle);
  StaticBlurPass v{{float(width), float(height), shader_sigma, 0}, {0, 0, 1, 1}, {0, 1 / float(height), padding, edge}};
  draw_static_blur_pass(v, texture_of(middle), final_frame);
  return final_frame;
}

void draw_caption_pass(const SceneConstants& s, const SceneTexture& caption, BgraFrame& frame) {
  const float opacity = s.cursorStyle.x, scale = s.cursorStyle.y;
  const V2 pivot{s.cursorPivot.x, s.cursorPivot.y}, offset{s.cursorStyle.w, s.cursorStyle.z};
  const Rect r = rect_of(s.sourceRect);
  if (!(scale > 0) || !std::isfinite(scale) || !(opacity > 0) || !(r.w > 0) || !(r.h > 0)) return;
  // Only pixels whose centre can land in the rectangle are visited; every
  // other one keeps the frame's value, as the full-frame pass leaves it.
  const auto span = [&](float begin, float size, float centre, float shift, std::uint32_t limit) {
    const float lo = (begin - centre) * scale + centre + shift, hi = (begin + size - centre) * scale + centre + shift;
    const float first = std::clamp(std::floor(lo - 1), 0.0f, float(limit)), last = std::clamp(std::ceil(hi + 1), 0.0f, float(limit));
    return std::pair<std::uint32_t, std::uint32_t>(std::uint32_t(first), std::uint32_t(last));
  };
  const auto [x0, x1] = span(r.x, r.w, pivot.x, offset.x, frame.width);
  const auto [y0, y1] = span(r.y, r.h, pivot.y, offset.y, frame.height);
  if (x0 >= x1 || y0 >= y1) return;
  constexpr float k = 1.0f / 255.0f;
  for_each_row(y1 - y0, [&](std::uint32_t row) {
    const std::uint32_t y = y0 + row;
    std::uint8_t* out = &frame.pixels[std::size_t(y) * frame.width * 4];
    const float qy = (float(y) + 0.5f - pivot.y - offset.y) / scale + pivot.y;
    const float v = (qy - r.y) / r.h;
    if (!(v >= 0 && v <= 1)) return;
    for (std::uint32_t x = x0; x < x1; ++x) {
      const float qx = (float(x) + 0.5f - pivot.x - offset.x) / scale + pivot.x;
      const float u = (qx - r.x) / r.w;
      if (!(u >= 0 && u <= 1)) continue;
      const C4 g = bilinear(caption, u, v);
      const float keep = 1 - g.a * opacity;
      std::uint8_t* d = out + std::size_t(x) * 4;
      store(d, {d[2] * k * keep + g.r * opacity, d[1] * k * keep + g.g * opacity, d[0] * k * keep + g.b * opacity});
    }
  });
}

}  // namespace vexlo::nle
