// The caption kernel: a premultiplied caption raster over the frame, in
// place, through the caption's offset and scale.
#include "scene_math.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "row_bands.h"

namespace vexlo::nle::export_render {

using namespace scene;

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

}  // namespace vexlo::nle::export_render
