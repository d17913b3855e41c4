// The preview-matched passes (ordered card path with shadows, housings,
// glass and watercolour, gradients, the webcam card, cursor and click rings,
// captions, the background blur) against a plain reference: every formula
// evaluated in double precision, one pixel at a time, with no tables, no
// skipped regions and no shortcuts. The optimised float kernels must land
// within one 8-bit step of it everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "frame_scene.h"
#include "scene_kernel.h"

namespace vexlo::nle {

using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::Float4;
using vexlo::nle::export_render::SceneConstants;
using vexlo::nle::export_render::SceneTexture;
using vexlo::nle::export_render::StaticBlurPass;
using vexlo::nle::export_render::default_scene;
using vexlo::nle::export_render::draw_caption_pass;
using vexlo::nle::export_render::draw_gradient_pass;
using vexlo::nle::export_render::draw_layer_pass;
using vexlo::nle::export_render::draw_static_blur_pass;
using vexlo::nle::export_render::kSceneClickRows;
using vexlo::nle::export_render::texture_of;

namespace {

// ---------------------------------------------------------------- reference

struct D2 {
  double x = 0, y = 0;
};
struct D4 {
  double r = 0, g = 0, b = 0, a = 0;
};
D2 operator+(D2 a, D2 b) { return {a.x + b.x, a.y + b.y}; }
D2 operator-(D2 a, D2 b) { return {a.x - b.x, a.y - b.y}; }
D2 operator*(D2 a, double s) { return {a.x * s, a.y * s}; }
double len(D2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
double sat(double v) { return std::clamp(v, 0.0, 1.0); }
double mix(double a, double b, double t) { return a + (b - a) * t; }
D4 mix(D4 a, D4 b, double t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t), mix(a.a, b.a, t)}; }
D4 rgb(const Float4& f) { return {f.x, f.y, f.z, 1}; }
double smooth(double e0, double e1, double x) {
  const double t = sat((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
double luma(D4 c) { return c.r * 0.2126 + c.g * 0.7152 + c.b * 0.0722; }

struct Rect {
  double x, y, w, h;
};
Rect rect(const Float4& f) { return {f.x, f.y, f.z, f.w}; }

D4 texel(const BgraFrame& t, long x, long y) {
  x = std::clamp(x, 0L, long(t.width) - 1);
  y = std::clamp(y, 0L, long(t.height) - 1);
  const std::uint8_t* p = &t.pixels[(std::size_t(y) * t.width + std::size_t(x)) * 4];
  return {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, p[3] / 255.0};
}

D4 bilinear(const BgraFrame& t, double u, double v) {
  const double x = u * t.width - 0.5, y = v * t.height - 0.5;
  const double fx = std::floor(x), fy = std::floor(y);
  const long x0 = long(fx), y0 = long(fy);
  return mix(mix(texel(t, x0, y0), texel(t, x0 + 1, y0), x - fx),
             mix(texel(t, x0, y0 + 1), texel(t, x0 + 1, y0 + 1), x - fx), y - fy);
}

double sdf(D2 l, Rect r, double radius, double n) {
  const D2 c{r.x + r.w / 2, r.y + r.h / 2};
  const D2 half{std::max(r.w / 2, 0.5), std::max(r.h / 2, 0.5)};
  radius = std::clamp(radius, 0.5, std::min(half.x, half.y));
  const D2 q{std::abs(l.x - c.x) - (half.x - radius), std::abs(l.y - c.y) - (half.y - radius)};
  const D2 k{std::max(q.x, 0.0) / radius, std::max(q.y, 0.0) / radius};
  return (std::pow(std::pow(k.x, n) + std::pow(k.y, n), 1 / n) - 1) * radius + std::min(std::max(q.x, q.y), 0.0);
}

double erf_approx(double x) {
  const double t = 1 / (1 + 0.3275911 * std::abs(x));
  const double p = ((((1.061405429 * t - 1.453152027) * t + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t;
  return (x > 0 ? 1 : (x < 0 ? -1 : 0)) * (1 - p * std::exp(-x * x));
}

D4 blend(D4 b, D4 s, double mode) {
  const auto each = [&](const std::function<double(double, double)>& f) {
    return D4{f(b.r, s.r), f(b.g, s.g), f(b.b, s.b), 1};
  };
  if (mode < 0.5) return s;
  if (mode < 1.5) return each([](double x, double y) { return std::abs(x - y); });
  if (mode < 2.5) return each([](double x, double y) { return x + y - 2 * x * y; });
  if (mode < 3.5) return each([](double x, double y) { return x + y - x * y; });
  if (mode < 4.5) return each([](double x, double y) { return x * y; });
  const double shift = 1 - std::max({b.r, b.g, b.b}) - std::min({b.r, b.g, b.b});
  return {b.r + shift, b.g + shift, b.b + shift, 1};
}

// One draw of the preview-matched layer path, read straight from its
// constants.
struct Reference {
  const SceneConstants& s;
  const BgraFrame* source;
  const BgraFrame* background;
  const BgraFrame* cursor;
  const BgraFrame* previous;
  double W, H, n, det, scale;
  D2 dir, column, ddx, ddy;
  Rect source_rect, outer_rect;
  double R;

  Reference(const SceneConstants& c, const BgraFrame* src, const BgraFrame* bg, const BgraFrame* cur,
            const BgraFrame* prev)
      : s(c), source(src), background(bg), cursor(cur), previous(prev) {
    W = s.outputSizeTime.x;
    H = s.outputSizeTime.y;
    n = s.outputSizeTime.w;
    const double m00 = s.cardRow0.x, m01 = s.cardRow0.y, m10 = s.cardRow1.x, m11 = s.cardRow1.y;
    det = m00 * m11 - m01 * m10;
    if (std::abs(det) < 0.000001) det = det < 0 ? -0.000001 : 0.000001;
    column = {std::max(std::hypot(m00, m10), 0.0001), std::max(std::hypot(m01, m11), 0.0001)};
    scale = std::max(0.0001, std::min(column.x, column.y));
    dir = {std::cos(double(s.composition.y)), std::sin(double(s.composition.y))};
    ddx = to_local_delta({1, 0});
    ddy = to_local_delta({0, 1});
    const double border = std::max<double>(s.style.y, 0) / scale;
    source_rect = rect(s.sourceRect);
    outer_rect = {source_rect.x - border, source_rect.y - border, source_rect.w + 2 * border, source_rect.h + 2 * border};
    R = s.style.x + std::max<double>(s.style.y, 0);
  }

  D2 to_local_delta(D2 c) const {
    return {(double(s.cardRow1.y) * c.x - double(s.cardRow0.y) * c.y) / det,
            (-double(s.cardRow1.x) * c.x + double(s.cardRow0.x) * c.y) / det};
  }
  D2 to_local(D2 p) const { return to_local_delta({p.x - W / 2 - s.cardRow0.z, p.y - H / 2 - s.cardRow1.z}); }

  double edge_coverage(D2 l, Rect r, double radius) const {
    const double d = sdf(l, r, radius, n), f = len(ddx) + len(ddy);
    if (d <= -f) return 1;
    if (d >= f) return 0;
    int count = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (sdf(l + ddx * ((x + 0.5) / 16 - 0.5) + ddy * ((y + 0.5) / 16 - 0.5), r, radius, n) <= 0) ++count;
    return count / 256.0;
  }

  double shadow(D2 l, const Float4& row) const {
    const D2 offset = to_local_delta({row.x, row.y});
    const double shifted = sdf(l - offset, outer_rect, R / scale, n) * scale;
    const double own = sdf(l, outer_rect, R / scale, n) * scale;
    const double sigma = std::max(0.5, double(row.z) / 2);
    return 0.5 * (1 - erf_approx(shifted / (sigma * 1.41421356237))) * smooth(-0.75, 0.75, own) * row.w;
  }

  static D4 footprint(const BgraFrame& t, D2 uv, D2 fp, D2 lo, D2 hi) {
    static constexpr double offsets[4] = {-0.45, -0.15, 0.15, 0.45}, weights[4] = {0.18, 0.32, 0.32, 0.18};
    const D2 size{std::max<double>(t.width, 1), std::max<double>(t.height, 1)};
    D4 sum;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const D4 c = bilinear(t, std::clamp(uv.x + offsets[i] * fp.x / size.x, lo.x, hi.x),
                              std::clamp(uv.y + offsets[j] * fp.y / size.y, lo.y, hi.y));
        const double w = weights[i] * weights[j];
        sum = {sum.r + c.r * w, sum.g + c.g * w, sum.b + c.b * w, sum.a + c.a * w};
      }
    return sum;
  }

  D4 sample_source(D2 uv) const {
    if (s.renderPolicy.w >= 0.9995f || (column.x >= 0.9995 && column.y >= 0.9995)) return bilinear(*source, uv.x, uv.y);
    const D2 size{std::max<double>(source->width, 1), std::max<double>(source->height, 1)};
    const Float4& c = s.cropUv;
    return footprint(*source, uv, {std::max(1 / column.x, 1.0), std::max(1 / column.y, 1.0)},
                     {(c.x * size.x + 0.5) / size.x, (c.y * size.y + 0.5) / size.y},
                     {((c.x + c.z) * size.x - 0.5) / size.x, ((c.y + c.w) * size.y - 0.5) / size.y});
  }

  D4 sample_background(D2 uv) const {
    const BgraFrame& t = *background;
    if (s.renderPolicy.w >= 0.9995f) return bilinear(t, uv.x, uv.y);
    const D2 size{std::max<double>(t.width, 1), std::max<double>(t.height, 1)};
    const Float4& c = s.backgroundUv;
    return footprint(t, uv, {std::max(size.x * c.z / std::max(W, 1.0), 1.0), std::max(size.y * c.w / std::max(H, 1.0), 1.0)},
                     {(c.x * size.x + 0.5) / size.x, (c.y * size.y + 0.5) / size.y},
                     {((c.x + c.z) * size.x - 0.5) / size.x, ((c.y + c.w) * size.y - 0.5) / size.y});
  }

  D4 gradient(D2 uv) const {
    const D2 p{(uv.x - 0.5) * W, (uv.y - 0.5) * H}, h{dir.x * W / 2, dir.y * H / 2};
    const double hh = h.x * h.x + h.y * h.y;
    const double amount = sat(0.5 + (p.x * h.x + p.y * h.y) / std::max(2 * hh, 0.0001));
    return mix(rgb(s.background), rgb(s.backgroundEnd), amount * sat(s.composition.z));
  }

  D4 backdrop(D2 uv) const {
    if (s.renderPolicy.z >= 0.5f) return bilinear(*previous, sat(uv.x), sat(uv.y));
    const double weight = sat(s.composition.x);
    if (weight == 0) return gradient(uv);
    const Float4& c = s.backgroundUv;
    return mix(gradient(uv), sample_background({c.x + sat(uv.x) * c.z, c.y + sat(uv.y) * c.w}), weight);
  }

  D4 housing(D2 uv, D2 l, double mode) const {
    D4 hc = rgb(s.glassTint);
    const D4 white{1, 1, 1, 1};
    if (mode == 4 || mode == 5) {
      D4 rc = backdrop({sat((uv.x - 0.5) / 1.012 + 0.5), sat((uv.y - 0.5) / 1.012 + 0.5)});
      const double y = luma(rc);
      rc = mix(D4{y, y, y, 1}, rc, 1.08);
      rc = {(rc.r - 0.5) * 1.035 + 0.5, (rc.g - 0.5) * 1.035 + 0.5, (rc.b - 0.5) * 1.035 + 0.5, 1};
      hc = mode == 5 ? mix(rc, white, 0.035) : mix(rc, rgb(s.glassTint), s.glassTint.w);
    }
    const D2 centre{outer_rect.x + outer_rect.w / 2, outer_rect.y + outer_rect.h / 2};
    if (mode == 5) {
      const double phi[4] = {0, 1.72787595947, 3.26725635973, 4.77522083346};
      const double factor[4] = {1.0, 0.88, 0.72, 0.82}, centre_alpha[4] = {0.78, 0.72, 0.58, 0.62};
      const D4 colour[4] = {rgb(s.watercolorLime), rgb(s.watercolorPeach), {0.88627451, 1.0, 0.66274510, 1},
                            {1.0, 0.76078431, 0.65098039, 1}};
      const double phase = s.style.w * 6.28318530718;
      for (int i = 0; i < 4; ++i) {
        const double orbit = phase + phi[i] + 0.24 * std::sin(0.73 * phase + phi[i]);
        const D2 bloom{std::cos(orbit) * outer_rect.w * 0.46, std::sin(orbit) * outer_rect.h * 0.46};
        const double a =
            sat(len((l - centre) - bloom) / std::max(std::max(outer_rect.w, outer_rect.h) * 0.34 * factor[i], 0.001));
        const double alpha = 0.72 * (a > 0.34 ? mix(0.30, 0, (a - 0.34) / 0.66) : mix(centre_alpha[i], 0.30, a / 0.34));
        hc = mix(hc, colour[i], alpha);
      }
    }
    if (mode == 4 || mode == 5) {
      const double outer_stroke = 1 - smooth(0.5, 1.5, std::abs(sdf(l, outer_rect, R / scale, n) * scale));
      const double inner_stroke = 1 - smooth(0.5, 1.5, std::abs(sdf(l, source_rect, s.style.x / scale, n) * scale));
      const D2 zw{outer_rect.w, outer_rect.h}, d = l - centre;
      const double e = sat(0.5 + (d.x * zw.x + d.y * zw.y) / std::max(zw.x * zw.x + zw.y * zw.y, 0.0001));
      const D4 edge = e <= 0.54 ? white : mix(white, D4{4 / 255.0, 10 / 255.0, 20 / 255.0, 1}, (e - 0.54) / 0.46);
      const double opacity = e <= 0.54 ? mix(0.46, 0.10, e / 0.54) : mix(0.10, 0.14, (e - 0.54) / 0.46);
      hc = mix(hc, edge, sat(outer_stroke * opacity));
      hc = mix(hc, white, sat(inner_stroke * 0.22));
    }
    return hc;
  }

  D4 clicks(D4 colour, D2 p) const {
    for (std::size_t i = 0; i < kSceneClickRows; ++i) {
      const Float4 &g = s.clickGeometry[i], &st = s.clickStyle[i], &c = s.clickColor[i];
      if (c.w <= 0) break;
      if (g.z <= 0) continue;
      const double d = len(p - D2{g.x, g.y}), hs = std::max(c.w / 2.0, 0.5);
      const double primary = (1 - smooth(hs - 0.75, hs + 0.75, std::abs(d - g.z))) * st.y;
      const double secondary = (1 - smooth(hs - 0.75, hs + 0.75, std::abs(d - g.w))) * st.z;
      const double fill = (1 - smooth(st.x - 0.75, st.x + 0.75, d)) * st.w;
      colour = mix(colour, rgb(c), sat(1 - (1 - primary) * (1 - secondary) * (1 - fill)));
    }
    return colour;
  }

  D4 cursor_copy(D4 colour, D2 p, D2 t, double opacity) const {
    const D2 pivot = D2{s.cursorPivot.x, s.cursorPivot.y} + t, r = p - pivot;
    const double z = -double(s.cursorStyle.z);
    const D2 q = D2{r.x * std::cos(z) - r.y * std::sin(z), r.x * std::sin(z) + r.y * std::cos(z)} + pivot;
    const D2 uv{(q.x - (s.cursorRect.x + t.x)) / s.cursorRect.z, (q.y - (s.cursorRect.y + t.y)) / s.cursorRect.w};
    if (uv.x < 0 || uv.x > 1 || uv.y < 0 || uv.y > 1) return colour;
    const int k = std::clamp(int(std::ceil(double(s.cursorStyle.w) / std::max<double>(s.cursorRect.z, 1))), 1, 16);
    const double c = (k - 1) / 2.0, step = 1 / std::max<double>(s.cursorStyle.w, 1);
    D4 sum;
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x) {
        const D4 v = bilinear(*cursor, uv.x + (x - c) * step, uv.y + (y - c) * step);
        sum = {sum.r + v.r, sum.g + v.g, sum.b + v.b, sum.a + v.a};
      }
    const double inv = 1.0 / (k * k);
    return mix(colour, D4{sum.r * inv, sum.g * inv, sum.b * inv, 1}, sat(sum.a * inv * opacity));
  }

  D4 cursor_over(D4 colour, D2 p) const {
    if (s.cursorStyle.y < 0.5f || s.cursorRect.z <= 0 || s.cursorRect.w <= 0) return colour;
    for (const Float4& t : s.cursorTrail)
      if (t.w >= 0.5f) colour = cursor_copy(colour, p, {t.x, t.y}, double(t.z) * s.cursorStyle.x);
    return cursor_copy(colour, p, {0, 0}, s.cursorStyle.x);
  }

  D4 ordered_pixel(D2 p) const {
    const D2 uv{p.x / W, p.y / H}, l = to_local(p);
    D4 colour = backdrop(uv);
    const double near = shadow(l, s.shadowNear), far = shadow(l, s.shadowFar);
    colour = mix(colour, D4{0, 0, 0, 1}, sat(1 - (1 - near) * (1 - far)));
    const double inner = edge_coverage(l, source_rect, s.style.x / scale);
    const double ring = edge_coverage(l, outer_rect, R / scale) * (1 - inner);
    const double mode = std::round(double(s.style.z));
    if (mode >= 2) colour = mix(colour, housing(uv, l, mode), sat(ring * (mode >= 4 ? 1.0 : double(s.glassTint.w))));
    const D2 lu{(l.x - source_rect.x) / std::max(source_rect.w, 0.00001),
                (l.y - source_rect.y) / std::max(source_rect.h, 0.00001)};
    D2 su{s.cropUv.x + lu.x * s.cropUv.z, s.cropUv.y + lu.y * s.cropUv.w};
    if (s.renderPolicy.y >= 0.5f) su.x = s.cropUv.x + s.cropUv.z - lu.x * s.cropUv.z;
    D4 src = sample_source(su);
    if (s.layerPolicy.y >= 0.5f) src = src.a > 0.00001 ? D4{src.r / src.a, src.g / src.a, src.b / src.a, src.a} : D4{0, 0, 0, src.a};
    const double a = inner * src.a * (1 - s.layerPolicy.z);
    colour = mix(colour, blend(colour, src, s.layerPolicy.w), sat(a));
    return cursor_over(clicks(colour, p), p);
  }
};

std::uint8_t code(double v) { return std::uint8_t(std::lround(sat(v) * 255)); }

BgraFrame frame_of(std::uint32_t w, std::uint32_t h, const std::function<D4(std::uint32_t, std::uint32_t)>& f) {
  BgraFrame out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const D4 c = f(x, y);
      std::uint8_t* d = &out.pixels[(std::size_t(y) * w + x) * 4];
      d[0] = code(c.b);
      d[1] = code(c.g);
      d[2] = code(c.r);
      d[3] = code(c.a);
    }
  return out;
}

// Reference caption pass over `base`, and one direction of the background blur.
BgraFrame reference_caption(const SceneConstants& s, const BgraFrame& caption, const BgraFrame& base) {
  const double opacity = s.cursorStyle.x, scale = s.cursorStyle.y;
  const D2 pivot{s.cursorPivot.x, s.cursorPivot.y}, offset{s.cursorStyle.w, s.cursorStyle.z};
  const Rect r = rect(s.sourceRect);
  return frame_of(base.width, base.height, [&](std::uint32_t x, std::uint32_t y) {
    const D2 p{x + 0.5, y + 0.5};
    const D2 q = (p - pivot - offset) * (1 / scale) + pivot;
    const D2 uv{(q.x - r.x) / r.w, (q.y - r.y) / r.h};
    const D4 g = bilinear(caption, uv.x, uv.y);
    const double inside = (uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1) ? 1 : 0;
    const D4 b = bilinear(base, p.x / base.width, p.y / base.height);
    const double keep = 1 - g.a * opacity * inside;
    return D4{b.r * keep + g.r * opacity * inside, b.g * keep + g.g * opacity * inside,
              b.b * keep + g.b * opacity * inside, 1};
  });
}

BgraFrame reference_blur(const StaticBlurPass& pass, const BgraFrame& source) {
  const double sigma = std::max<double>(pass.outputSizeSigma.z, 0.001);
  const int radius = std::min(int(std::ceil(3 * sigma)), 96);
  const bool crop = pass.outputSizeSigma.w >= 0.5f, padded = pass.direction.w >= 0.5f;
  const double W = pass.outputSizeSigma.x, H = pass.outputSizeSigma.y;
  return frame_of(std::uint32_t(W), std::uint32_t(H), [&](std::uint32_t x, std::uint32_t y) {
    const D2 uv{sat((x + 0.5) / W), sat((y + 0.5) / H)};
    D2 base = uv, lo{0, 0}, hi{1, 1};
    if (crop) {
      const Float4& c = pass.cropUv;
      base = {c.x + uv.x * c.z, c.y + uv.y * c.w};
      lo = {c.x, c.y};
      hi = {c.x + c.z, c.y + c.w};
    }
    D4 sum;
    double total = 0;
    for (int k = -96; k <= 96; ++k) {
      if (std::abs(k) > radius) continue;
      const double w = std::exp(-0.5 * k * k / (sigma * sigma));
      const D2 sp{base.x + double(pass.direction.x) * k, base.y + double(pass.direction.y) * k};
      double visible = 1;
      if (padded) {
        const D2 pad{pass.direction.z / W, pass.direction.z / H};
        visible = (sp.x >= -pad.x && sp.x <= 1 + pad.x && sp.y >= -pad.y && sp.y <= 1 + pad.y) ? 1 : 0;
      }
      const D4 c = bilinear(source, std::clamp(sp.x, lo.x, hi.x), std::clamp(sp.y, lo.y, hi.y));
      sum = {sum.r + c.r * w * visible, sum.g + c.g * w * visible, sum.b + c.b * w * visible, sum.a + c.a * w * visible};
      total += w;
    }
    const double k = 1 / std::max(total, 0.00001);
    return D4{sum.r * k, sum.g * k, sum.b * k, padded ? 1 : sum.a * k};
  });
}

// ------------------------------------------------------------------ inputs

// A picture with smooth ramps, hard block edges and (optionally) an alpha
// that falls off towards the right, so bilinear, footprint and edge
// sampling all see both kinds of content.
BgraFrame picture(std::uint32_t w, std::uint32_t h, bool with_alpha, bool premultiplied = false) {
  return frame_of(w, h, [&](std::uint32_t x, std::uint32_t y) {
    const double a = with_alpha ? sat(1.2 - double(x) / w) : 1;
    D4 c{double(x) / w, double(y) / h, ((x / 7 + y / 5) % 2) ? 0.85 : 0.15, a};
    if (premultiplied) c = {c.r * a, c.g * a, c.b * a, a};
    return c;
  });
}

// A cursor-like raster: an opaque dark arrow with a light rim on clear.
BgraFrame cursor_raster(std::uint32_t size) {
  return frame_of(size, size, [&](std::uint32_t x, std::uint32_t y) {
    const double u = (x + 0.5) / size, v = (y + 0.5) / size;
    if (u > v || u + v > 1.4) return D4{0, 0, 0, 0};
    const bool rim = u > v - 0.08 || u + v > 1.3 || u < 0.06;
    return rim ? D4{1, 1, 1, 1} : D4{0.1, 0.1, 0.12, 1};
  });
}

struct Worst {
  int diff = 0;
  std::uint32_t x = 0, y = 0, channel = 0;
  int got = 0, want = 0;
};

Worst compare(const BgraFrame& got, const BgraFrame& want, std::uint32_t row_step = 1) {
  Worst w;
  for (std::uint32_t y = 0; y < got.height; y += row_step)
    for (std::uint32_t x = 0; x < got.width; ++x)
      for (std::uint32_t c = 0; c < 3; ++c) {
        const std::size_t i = (std::size_t(y) * got.width + x) * 4 + c;
        const int d = std::abs(int(got.pixels[i]) - int(want.pixels[i]));
        if (d > w.diff) w = {d, x, y, c, got.pixels[i], want.pixels[i]};
      }
  return w;
}

std::string describe(const Worst& w) {
  return "max diff " + std::to_string(w.diff) + " at (" + std::to_string(w.x) + ", " + std::to_string(w.y) +
         ") channel " + std::to_string(w.channel) + ": kernel " + std::to_string(w.got) + ", reference " +
         std::to_string(w.want);
}

// A card in the preview-matched path: scale s about the translated centre.
SceneConstants monitor_card(float W, float H, float src_w, float src_h, float card_scale) {
  SceneConstants s = default_scene(W, H);
  s.background = {0.20f, 0.35f, 0.80f, 1};
  s.backgroundEnd = {0.95f, 0.55f, 0.25f, 1};
  s.composition = {0, 0.6f, 1, 1};
  s.sourceRect = s.maskRect = {-src_w / 2, -src_h / 2, src_w, src_h};
  s.cardRow0 = {card_scale, 0, 3.25f, 0};
  s.cardRow1 = {0, card_scale, -2.5f, 0};
  s.style = {14, 0, 0, 0};
  s.renderPolicy = {1, 0, 0, 1};
  return s;
}

struct Inputs {
  BgraFrame source, background, cursor, previous;
};

struct LayerCase {
  std::string name;
  std::uint32_t width, height;
  std::function<void(SceneConstants&, Inputs&)> setup;
  bool use_background = false, use_cursor = false, use_previous = false;
  std::uint32_t row_step = 1;
};

void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

class MonitorLayer : public ::testing::TestWithParam<LayerCase> {};

TEST_P(MonitorLayer, StaysWithinOneStepOfTheDoublePrecisionReference) {
  const LayerCase& c = GetParam();
  Inputs in{picture(120, 80, false), picture(96, 54, false), cursor_raster(64), picture(c.width, c.height, false)};
  SceneConstants s = monitor_card(float(c.width), float(c.height), 120, 80, 1.2f);
  c.setup(s, in);
  const SceneTexture source = texture_of(in.source), background = texture_of(in.background),
                     cursor = texture_of(in.cursor), previous = texture_of(in.previous);
  BgraFrame got{c.width, c.height, std::vector<std::uint8_t>(std::size_t(c.width) * c.height * 4)};
  draw_layer_pass(s, source, c.use_background ? &background : nullptr, c.use_cursor ? &cursor : nullptr,
                  c.use_previous ? &previous : nullptr, got);
  const Reference ref(s, &in.source, c.use_background ? &in.background : nullptr, &in.cursor,
                      c.use_previous ? &in.previous : nullptr);
  BgraFrame want{c.width, c.height, std::vector<std::uint8_t>(got.pixels.size(), 0)};
  for (std::uint32_t y = 0; y < c.height; y += c.row_step)
    for (std::uint32_t x = 0; x < c.width; ++x) {
      const D4 v = ref.ordered_pixel({x + 0.5, y + 0.5});
      std::uint8_t* d = &want.pixels[(std::size_t(y) * c.width + x) * 4];
      d[0] = code(v.b);
      d[1] = code(v.g);
      d[2] = code(v.r);
    }
  const Worst w = compare(got, want, c.row_step);
  EXPECT_LE(w.diff, 1) << c.name << ": " << describe(w);
}

void rings(SceneConstants& s, std::size_t count, float W, float H) {
  for (std::size_t i = 0; i < count; ++i) {
    const float t = float(i) / float(count);
    s.clickGeometry[i] = {W * (0.1f + 0.8f * t), H * (0.2f + 0.6f * std::fmod(t * 3.7f, 1.0f)), i == 5 ? 0 : 6 + 14 * t,
                          3 + 20 * t};
    s.clickStyle[i] = {4 + 6 * t, 0.9f - 0.5f * t, 0.6f * t, 0.35f};
    s.clickColor[i] = {0.2f + 0.7f * t, 0.9f - 0.6f * t, 0.5f, 1.5f + 3 * t};
  }
}

const std::vector<LayerCase> kLayerCases{
    {"card with both shadows on a gradient", 240, 160,
     [](SceneConstants& s, Inputs&) {
       s.shadowNear = {0, 5, 9, 0.24f};
       s.shadowFar = {6, 14, 28, 0.45f};
     }},
    {"rotated card, shadow offsets through the inverse matrix", 240, 160,
     [](SceneConstants& s, Inputs&) {
       const float a = 0.35f, k = 1.1f;
       s.cardRow0 = {k * std::cos(a), -k * std::sin(a), 4, 0};
       s.cardRow1 = {k * std::sin(a), k * std::cos(a), 2, 0};
       s.shadowNear = {3, 5, 9, 0.3f};
       s.shadowFar = {0, 14, 28, 0.25f};
       s.style = {18, 6, 2, 0};
     }},
    {"tinted glass housing on a texture background reduced through the footprint", 240, 160,
     [](SceneConstants& s, Inputs& in) {
       in.background = picture(480, 270, false);
       s.composition.x = 0.8f;
       s.backgroundUv = {0.1f, 0.05f, 0.8f, 0.9f};
       s.renderPolicy.w = 0.5f;
       s.style = {20, 10, 3, 0};
     },
     true},
    // The recording import as the export draws it: a card without rotation
    // at 84 % over a gradient picture of the output's size, read texel for
    // texel, so the shadows' corners, the housing ring and the edges take the
    // card's per-column and per-row shortcuts.
    {"plain tinted housing and both shadows over a gradient picture, card at 84 %", 240, 160,
     [](SceneConstants& s, Inputs& in) {
       in.source = picture(240, 160, false);
       in.background = picture(240, 160, false);
       s.sourceRect = s.maskRect = {-120, -80, 240, 160};
       s.cardRow0 = {0.84f, 0, 0.5f, 0};
       s.cardRow1 = {0, 0.84f, -1.25f, 0};
       s.style = {12, 8, 2, 0};
       s.shadowNear = {0, 3.5f, 6, 0.28f};
       s.shadowFar = {0, 13, 23, 0.35f};
       s.composition = {1, 0, 1, 1};
     },
     true},
    {"tinted housing of mode 3 with one shadow beside it", 240, 160,
     [](SceneConstants& s, Inputs& in) {
       in.background = picture(240, 160, false);
       s.style = {10, 6, 3, 0};
       s.shadowNear = {4, -3, 5, 0.5f};
       s.shadowFar.w = 0;
       s.composition = {1, 0.3f, 1, 1};
     },
     true},
    {"refractive glass housing with edge strokes", 240, 160,
     [](SceneConstants& s, Inputs&) {
       s.style = {16, 12, 4, 0};
       s.shadowFar = {0, 10, 20, 0.3f};
     }},
    {"watercolour housing at a quarter phase", 240, 160,
     [](SceneConstants& s, Inputs&) {
       s.style = {22, 14, 5, 0.27f};
       s.outputSizeTime.w = 5;
     }},
    {"mirrored, premultiplied webcam reduced by half over the frame so far", 240, 160,
     [](SceneConstants& s, Inputs& in) {
       in.source = picture(200, 160, true, true);
       s.sourceRect = s.maskRect = {-100, -80, 200, 160};
       s.cardRow0 = {0.5f, 0, 50.5f, 0};
       s.cardRow1 = {0, 0.5f, 30.25f, 0};
       s.cropUv = {0.1f, 0.05f, 0.8f, 0.9f};
       s.style = {40, 0, 0, 0};
       s.shadowNear = {0, 2, 3, 0.5f};
       s.shadowFar = {0, 6, 11, 0.5f};
       s.renderPolicy = {1, 1, 1, 0.5f};
       s.layerPolicy = {1, 1, 0.25f, 0};
     },
     false, false, true},
    {"difference blend", 160, 120, [](SceneConstants& s, Inputs&) { s.layerPolicy.w = 1; }},
    {"exclusion blend", 160, 120, [](SceneConstants& s, Inputs&) { s.layerPolicy.w = 2; }},
    {"screen blend", 160, 120, [](SceneConstants& s, Inputs&) { s.layerPolicy.w = 3; }},
    {"multiply blend", 160, 120, [](SceneConstants& s, Inputs&) { s.layerPolicy.w = 4; }},
    {"invert-lightness blend", 160, 120, [](SceneConstants& s, Inputs&) { s.layerPolicy.w = 5; }},
    {"cursor with trails and 32 click rings", 240, 160,
     [](SceneConstants& s, Inputs&) {
       rings(s, 32, 240, 160);
       s.cursorRect = {100.3f, 60.7f, 16, 16};
       s.cursorStyle = {0.9f, 1, 0.3f, 64};
       s.cursorPivot = {103, 63, 0, 0};
       s.cursorTrail[0] = {-9, -4, 0.3f, 1};
       s.cursorTrail[1] = {-5, -2, 0.5f, 1};
       s.cursorTrail[2] = {-2, -1, 0.7f, 0};
     },
     false, true},
    {"cursor raster shown larger than it is, one sample", 160, 120,
     [](SceneConstants& s, Inputs&) {
       s.cursorRect = {40, 30, 80, 80};
       s.cursorStyle = {1, 1, -0.2f, 64};
       s.cursorPivot = {40, 30, 0, 0};
     },
     false, true},
    {"whole 1080p card with shadows, housing and gradient", 1920, 1080,
     [](SceneConstants& s, Inputs& in) {
       in.source = picture(1280, 720, false);
       s.sourceRect = s.maskRect = {-640, -360, 1280, 720};
       s.cardRow0 = {1.25f, 0, 7, 0};
       s.cardRow1 = {0, 1.25f, -3, 0};
       s.style = {24, 8, 2, 0};
       s.shadowNear = {0, 5, 9, 0.24f};
       s.shadowFar = {0, 14, 28, 0.2f};
       rings(s, 4, 1920, 1080);
     },
     false, false, false, 9},
};

INSTANTIATE_TEST_SUITE_P(Cases, MonitorLayer, ::testing::ValuesIn(kLayerCases),
                         [](const ::testing::TestParamInfo<LayerCase>& i) { return "Case" + std::to_string(i.index); });

TEST(MonitorPasses, GradientsMatchTheReference) {
  for (const float angle : {0.0f, 0.785398f, 1.5707963f, 2.6f, -1.1f})
    for (const float amount : {1.0f, 0.4f}) {
      SceneConstants s = default_scene(320, 180);
      s.background = {0.9f, 0.1f, 0.3f, 1};
      s.backgroundEnd = {0.05f, 0.7f, 0.95f, 1};
      s.composition = {0, angle, amount, 1};
      BgraFrame got{320, 180, std::vector<std::uint8_t>(320 * 180 * 4)};
      draw_gradient_pass(s, got);
      const Reference ref(s, nullptr, nullptr, nullptr, nullptr);
      const BgraFrame want = frame_of(320, 180, [&](std::uint32_t x, std::uint32_t y) {
        return ref.gradient({(x + 0.5) / 320, (y + 0.5) / 180});
      });
      const Worst w = compare(got, want);
      EXPECT_LE(w.diff, 1) << "angle " << angle << " amount " << amount << ": " << describe(w);
    }
}

TEST(MonitorPasses, CaptionsMatchTheReference) {
  const BgraFrame base = picture(240, 160, false);
  const BgraFrame caption = picture(90, 30, true, true);
  struct Case {
    float opacity, scale, offset_x, offset_y;
  };
  for (const Case& c : {Case{1, 1, 0, 0}, Case{0.8f, 1.17f, 3.5f, -6.25f}, Case{0.45f, 0.83f, -10, 4}}) {
    SceneConstants s = default_scene(240, 160);
    s.captionPolicy = {1, 0, 0, 0};
    s.cursorStyle = {c.opacity, c.scale, c.offset_y, c.offset_x};
    s.cursorPivot = {120, 110, 0, 0};
    s.sourceRect = {75.5f, 95, 90, 30};
    BgraFrame got = base;
    draw_caption_pass(s, texture_of(caption), got);
    const Worst w = compare(got, reference_caption(s, caption, base));
    EXPECT_LE(w.diff, 1) << "scale " << c.scale << ": " << describe(w);
  }
}

TEST(MonitorPasses, BackgroundBlurMatchesTheReference) {
  const BgraFrame source = picture(200, 120, false);
  struct Case {
    float sigma;
    bool crop, padded, vertical;
  };
  for (const Case& c : {Case{3, true, true, false}, Case{7.5f, false, true, true}, Case{0.0005f, false, false, false},
                        Case{12, true, false, true}}) {
    const Float4 crop{0.1f, 0.2f, 0.7f, 0.6f};
    const float w = 160, h = 90;
    const Float4 direction = c.vertical ? Float4{0, 1 / h, std::ceil(2 * c.sigma), c.padded ? 1.0f : 0.0f}
                                        : Float4{crop.z / w, 0, std::ceil(2 * c.sigma), c.padded ? 1.0f : 0.0f};
    const StaticBlurPass pass{{w, h, c.sigma, c.crop ? 1.0f : 0.0f}, crop, direction};
    BgraFrame got{160, 90, std::vector<std::uint8_t>(160 * 90 * 4)};
    draw_static_blur_pass(pass, texture_of(source), got);
    const Worst worst = compare(got, reference_blur(pass, source));
    EXPECT_LE(worst.diff, 1) << "sigma " << c.sigma << ": " << describe(worst);
  }
}

}  // namespace
}  // namespace vexlo::nle
