// The click rings and cursor copies over the layer, and the columns of a row
// each of them can touch.
#include "layer_kernel.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace vexlo::nle::export_render::scene {

// Blends click rings and cursor copies over a pixel's colour, and finds beforehand which columns
// of a row each can change. The two span finders turn a shape's position and size into a centre
// and a reach, which span_of cuts by the row into a half-open column range. Each span carries an
// index for the blending step: a ring's row, or a trail's slot with the trail count standing for
// the cursor itself. Spans must never be narrower than what the blending functions draw, so a
// change of extent there needs the same change in the reach here.
bool LayerKernel::span_of(bool bounded, float centre_x, float dy, float reach, std::uint32_t width,
                          std::uint32_t& begin, std::uint32_t& end) {
  if (!bounded || !std::isfinite(centre_x) || !std::isfinite(dy) || !std::isfinite(reach)) {
    begin = 0;
    end = width;
    return true;
  }
  if (std::abs(dy) > reach) return false;
  // Half the circle's chord on this row, plus a pixel of margin: reach 5 and dy 3 give 4 + 1 = 5.
  const double half = std::sqrt(std::max(double(reach) * reach - double(dy) * dy, 0.0)) + 1;
  // Column x has its centre at x + 0.5, hence the 0.5 taken off: centre 10 and half 5 give columns
  // 5 to 14, so end is 15.
  const double lo = std::ceil(double(centre_x) - half - 0.5), hi = std::floor(double(centre_x) + half - 0.5) + 1;
  // Clamped while still double, since converting a negative or too large value to an unsigned
  // integer is undefined.
  begin = std::uint32_t(std::clamp(lo, 0.0, double(width)));
  end = std::uint32_t(std::clamp(hi, 0.0, double(width)));
  return begin < end;
}

std::size_t LayerKernel::ring_spans(std::uint32_t y, std::uint32_t width, Span* spans) const {
  std::size_t count = 0;
  const float py = y + 0.5f;
  for (std::size_t i = 0; i < kSceneClickRows; ++i) {
    const Float4& c = s.clickColor[i];
    // The first row without a width ends the list, while a radius of 0 or less below skips its own
    // row only. ring repeats neither test.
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

std::size_t LayerKernel::cursor_spans(std::uint32_t y, std::uint32_t width, Span* spans) const {
  // cursor_copy dereferences the raster and divides by the rectangle's size without testing them,
  // so those cases must end here.
  if (cursor == nullptr || s.cursorStyle.y < 0.5f || s.cursorRect.z <= 0 || s.cursorRect.w <= 0) return 0;
  std::size_t count = 0;
  const float py = y + 0.5f;
  const auto add = [&](std::uint32_t index, V2 t) {
    const V2 pivot{s.cursorPivot.x + t.x, s.cursorPivot.y + t.y};
    const float x0 = s.cursorRect.x + t.x - pivot.x, y0 = s.cursorRect.y + t.y - pivot.y;
    const float x1 = x0 + s.cursorRect.z, y1 = y0 + s.cursorRect.w;
    // The farthest corner's distance holds at every angle, so the rotation needs no part in the
    // reach.
    const float reach = std::sqrt(std::max(x0 * x0, x1 * x1) + std::max(y0 * y0, y1 * y1)) + 2;
    const bool bounded = std::isfinite(cursor_cos) && std::isfinite(cursor_sin) && std::isfinite(pivot.y);
    std::uint32_t begin, end;
    if (span_of(bounded, pivot.x, py - pivot.y, reach, width, begin, end)) spans[count++] = {index, begin, end};
  };
  // A skipped trail leaves the other indices as they are, because cursor_copy_at looks the trail
  // up by its slot.
  for (std::uint32_t i = 0; i < s.cursorTrail.size(); ++i)
    if (s.cursorTrail[i].w >= 0.5f) add(i, {s.cursorTrail[i].x, s.cursorTrail[i].y});
  add(std::uint32_t(s.cursorTrail.size()), {0, 0});
  return count;
}

C3 LayerKernel::ring(C3 colour, V2 p, std::size_t i) const {
  const Float4& c = s.clickColor[i];
  const Float4& g = s.clickGeometry[i];
  const Float4& st = s.clickStyle[i];
  const float d = length(p - V2{g.x, g.y});
  const float hs = std::max(c.w / 2, 0.5f);
  if (d > std::max({g.z, g.w, 0.0f}) + hs + 0.75f && d > st.x + 0.75f) return colour;  // beyond every ring
  const float primary = (1 - smoothstep(hs - 0.75f, hs + 0.75f, std::abs(d - g.z))) * st.y;
  const float secondary = (1 - smoothstep(hs - 0.75f, hs + 0.75f, std::abs(d - g.w))) * st.z;
  const float fill = (1 - smoothstep(st.x - 0.75f, st.x + 0.75f, d)) * st.w;
  // Joining the shares by what each lets through keeps overlaps within 1: two of 0.5 give 0.75.
  const float a = saturate(1 - (1 - primary) * (1 - secondary) * (1 - fill));
  return lerp(colour, rgb(c), a);
}

C3 LayerKernel::cursor_copy_at(C3 colour, V2 p, std::uint32_t index) const {
  if (index < s.cursorTrail.size()) {
    const Float4& trail = s.cursorTrail[index];
    return cursor_copy(colour, p, {trail.x, trail.y}, trail.z * s.cursorStyle.x);
  }
  return cursor_copy(colour, p, {0, 0}, s.cursorStyle.x);
}

C3 LayerKernel::cursor_copy(C3 colour, V2 p, V2 t, float opacity) const {
  const V2 pivot{s.cursorPivot.x + t.x, s.cursorPivot.y + t.y};
  const V2 r = p - pivot;
  const V2 q = V2{r.x * cursor_cos - r.y * cursor_sin, r.x * cursor_sin + r.y * cursor_cos} + pivot;
  const V2 uv{(q.x - (s.cursorRect.x + t.x)) / s.cursorRect.z, (q.y - (s.cursorRect.y + t.y)) / s.cursorRect.w};
  if (uv.x < 0 || uv.x > 1 || uv.y < 0 || uv.y > 1) return colour;
  // Samples per axis grow as the cursor shrinks: cursorStyle.w 128 over a width of 40 gives 4, at
  // offsets -1.5 to 1.5 steps. The cap of 16 is also the size of the arrays below.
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

}  // namespace vexlo::nle::export_render::scene
