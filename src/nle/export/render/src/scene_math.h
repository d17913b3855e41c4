#pragma once
// The vector maths every kernel shares: points and colours, clamped bilinear
// sampling of 8-bit BGRA, the superellipse's distance and coverage, and the
// filter and blend formulas. Everything is inline so that a pixel loop in any
// kernel's file compiles to the same arithmetic it did beside them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "scene_kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexlo::nle::export_render::scene {

struct V2 {
  float x = 0, y = 0;
};
struct C4 {
  float r = 0, g = 0, b = 0, a = 0;
};
struct C3 {
  float r = 0, g = 0, b = 0;
};

inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
inline float length(V2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }

inline C3 rgb(const Float4& f) { return {f.x, f.y, f.z}; }
inline C3 rgb(const C4& c) { return {c.r, c.g, c.b}; }
[[gnu::always_inline]] inline C3 lerp(C3 a, C3 b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
[[gnu::always_inline]] inline float lerp(float a, float b, float t) { return a + (b - a) * t; }
[[gnu::always_inline]] inline float saturate(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : (v == v ? v : 0.0f)); }
[[gnu::always_inline]] inline C3 saturate(C3 c) { return {saturate(c.r), saturate(c.g), saturate(c.b)}; }
[[gnu::always_inline]] inline float smoothstep(float e0, float e1, float x) {
  const float t = saturate((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
inline float luma(C3 c) { return c.r * 0.2126f + c.g * 0.7152f + c.b * 0.0722f; }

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

struct TexelQuad {
  const std::uint8_t *a, *b, *c, *d;
};

// The four texels a bilinear sample blends, clamped to the edge.
[[gnu::always_inline]] inline TexelQuad texel_quad(const SceneTexture& t, int x0, int y0) {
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
  return {pa, pb, pc, pd};
}

#if defined(__SSE2__)
// A texel's four bytes as floats in 0..1, side by side in its order (blue,
// green, red, alpha).
[[gnu::always_inline]] inline __m128 texel_lanes(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
  return _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(1.0f / 255.0f));
}

// bilinear_at's blend with the four channels side by side in the texels'
// order, each with the scalar arithmetic.
[[gnu::always_inline]] inline __m128 bilinear_lanes(const SceneTexture& t, int x0, float ax, int y0, float ay) {
  const TexelQuad q = texel_quad(t, x0, y0);
  const __m128 a = texel_lanes(q.a), b = texel_lanes(q.b), c = texel_lanes(q.c), d = texel_lanes(q.d);
  const __m128 wx = _mm_set1_ps(ax), wy = _mm_set1_ps(ay);
  const __m128 upper = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), wx));
  const __m128 lower = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(d, c), wx));
  return _mm_add_ps(upper, _mm_mul_ps(_mm_sub_ps(lower, upper), wy));
}
#endif

// The texel pair's weights found, the four texels blended: first along x
// on both rows, then between the rows. Texels outside are clamped to the
// edge.
[[gnu::always_inline]] inline C4 bilinear_at(const SceneTexture& t, int x0, float ax, int y0, float ay) {
#if defined(__SSE2__)
  alignas(16) float v[4];
  _mm_store_ps(v, bilinear_lanes(t, x0, ax, y0, ay));
  return {v[2], v[1], v[0], v[3]};
#else
  const TexelQuad q = texel_quad(t, x0, y0);
  const std::uint8_t *pa = q.a, *pb = q.b, *pc = q.c, *pd = q.d;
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
inline constexpr SceneTexture kNoTexture{};

struct Rect {
  float x, y, w, h;
};
inline Rect rect_of(const Float4& f) { return {f.x, f.y, f.z, f.w}; }

inline float superellipse_sdf(V2 l, Rect rect, float r, float n) {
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

inline float superellipse_coverage(V2 l, Rect rect, float r, float n) {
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

inline float erf_approx(float x) {
  const float t = 1 / (1 + 0.3275911f * std::abs(x));
  const float p = ((((1.061405429f * t - 1.453152027f) * t + 1.421413741f) * t - 0.284496736f) * t + 0.254829592f) * t;
  const float v = 1 - p * std::exp(-x * x);
  return x < 0 ? -v : (x > 0 ? v : 0.0f);
}

inline float gaussian_step_alpha(float d, float blur) {
  const float sigma = std::max(0.5f, blur / 2);
  return 0.5f * (1 - erf_approx(d / (sigma * 1.41421356237f)));
}

inline float lanczos(float d, float a) {
  if (std::abs(d) < 0.00001f) return 1;
  if (std::abs(d) >= a) return 0;
  constexpr float pi = 3.14159265359f;
  const float x = pi * d;
  return std::sin(x) / x * std::sin(x / a) / (x / a);
}

inline C3 blend_source(C3 b, C3 s, float mode) {
  if (mode < 0.5f) return s;
  if (mode < 1.5f) return {std::abs(b.r - s.r), std::abs(b.g - s.g), std::abs(b.b - s.b)};
  if (mode < 2.5f) return {b.r + s.r - 2 * b.r * s.r, b.g + s.g - 2 * b.g * s.g, b.b + s.b - 2 * b.b * s.b};
  if (mode < 3.5f) return {b.r + s.r - b.r * s.r, b.g + s.g - b.g * s.g, b.b + s.b - b.b * s.b};
  if (mode < 4.5f) return {b.r * s.r, b.g * s.g, b.b * s.b};
  const float shift = 1 - std::max({b.r, b.g, b.b}) - std::min({b.r, b.g, b.b});
  return {b.r + shift, b.g + shift, b.b + shift};
}

}  // namespace vexlo::nle::export_render::scene
