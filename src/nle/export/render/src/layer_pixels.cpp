// One output pixel of the layer: the preview-matched (ordered) path and the
// authored one, each with the card's shadows, housing and source.
#include "layer_kernel.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vexlo::nle::export_render::scene {

// Everything here is mixed in the stored encoding, with no conversion to linear light, unlike
// authored_pixel. Layers go down in a fixed order: backdrop, shadows, housing ring, source. When
// covered_columns or separable_sdf is set, x indexes the per-column tables, and the row arguments
// must belong to the same output row as l.
C3 LayerKernel::ordered_pixel(V2 p, V2 uv, V2 l, std::uint32_t x, const CoveredRow& covered,
                              const BackdropRow& backdrop_row, const SdfRow& sdf) const {
  // The source's sample, taken once (see authored_pixel).
  std::optional<C4> sampled;
  const auto sample = [&] {
    if (!sampled) sampled = unpremultiply(sample_for_output(source_uv(l)));
    return *sampled;
  };
  // With the covered columns the row has made this very test already.
  if (may_cover && !covered_columns) {
    // At least one pixel footprint inside the card's straight sides (its
    // corners are rounded inwards only): the card covers the pixel fully,
    // no shadow or housing shows through, and an opaque source replaces
    // the backdrop.
    const float r = std::clamp(s.style.x / scale, 0.5f, std::min(inner_half.x, inner_half.y));
    const float qx = std::abs(l.x - inner_centre.x) - (inner_half.x - r);
    const float qy = std::abs(l.y - inner_centre.y) - (inner_half.y - r);
    // Both q values at or below zero put the point clear of the rounded corners, so the larger q
    // less r is the signed distance to the nearest straight side. With a half width of 100, r 10
    // and a point 80 from the centre, qx is -10 and the distance -20, which passes for a footprint
    // of 1.
    if (qx <= 0 && qy <= 0 && std::max(qx, qy) - r <= -footprint) {
      const C4 src = sample();
      if (src.a >= 1) return rgb(src);
    }
  }
  C3 colour = backdrop_at(x, uv, backdrop_row);
  const float outer_d = separable_sdf ? sdf_at(kOuter, x, sdf) : superellipse_sdf(l, outer_rect, R / scale, n);
  const float own = outer_d * scale;
  // own is the distance in output pixels, the unit far_reach is in; past it neither a shadow nor
  // the card changes the backdrop.
  if (own > far_reach) return colour;
  const float near = separable_sdf ? monitor_shadow_alpha(s.shadowNear, kNearShadow, x, sdf, own)
                                   : monitor_shadow_alpha(l, s.shadowNear, inv_offset_near, own);
  const float far = separable_sdf ? monitor_shadow_alpha(s.shadowFar, kFarShadow, x, sdf, own)
                                  : monitor_shadow_alpha(l, s.shadowFar, inv_offset_far, own);
  // The two shadows combine as layers rather than by adding, so the share cannot pass 1: 0.5 and
  // 0.2 give 1 - 0.5 * 0.8 = 0.6.
  colour = lerp(colour, C3{0, 0, 0}, saturate(1 - (1 - near) * (1 - far)));
  const float mode = std::round(s.style.z);
  const float inner_cov =
      separable_sdf ? edge_coverage(l, source_rect, s.style.x / scale, sdf_at(kInner, x, sdf))
                    : edge_coverage(l, source_rect, s.style.x / scale);
  // Modes below 2 have no housing, 2 and 3 lay the tint at the opacity in glassTint.w, and from 4
  // the ring is opaque because the tint is already mixed into its colour. The ring is what the
  // outer shape covers and the source does not: full outer cover with 0.25 inner cover leaves
  // 0.75.
  if (mode >= 2) {
    const float ring = edge_coverage(l, outer_rect, R / scale, outer_d) * (1 - inner_cov);
    if (ring > 0) colour = lerp(colour, housing_colour(uv, l, mode), saturate(ring * (mode >= 4 ? 1 : s.glassTint.w)));
  }
  // Beyond the card's edge the source has no share, whatever it holds.
  if (!(inner_cov > 0)) return colour;
  // The covered columns hold this very sample's texels and weights.
  const C4 src = covered_columns ? unpremultiply(bilinear_at(source, column_x0[x], column_ax[x], covered.y0, covered.ay))
                                 : sample();
  const float a = inner_cov * src.a * (1 - s.layerPolicy.z);
  if (a > 0) colour = lerp(colour, blend_source(colour, rgb(src), s.layerPolicy.w), saturate(a));
  (void)p;
  return colour;
}

// Starts from the plain tint, which modes 2 and 3 return unchanged. Modes 4 and 5 replace it with
// a treated backdrop and end with edge strokes; mode 5 lays four colour blooms between the two, so
// the strokes stay on top.
C3 LayerKernel::housing_colour(V2 uv, V2 l, float mode) const {
  C3 hc = rgb(s.glassTint);
  if (mode == 4 || mode == 5) {
    // Dividing pulls the lookup towards the centre, which magnifies the backdrop slightly: 1.0
    // reads at about 0.994.
    const V2 ru{saturate((uv.x - 0.5f) / 1.012f + 0.5f), saturate((uv.y - 0.5f) / 1.012f + 0.5f)};
    C3 rc = monitor_backdrop(ru);
    const float lu = luma(rc);
    // A factor above 1 extrapolates away from grey. With a luma of 0.5 a channel at 0.6 becomes
    // 0.608, and the contrast step below then moves it to about 0.612.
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
      // Distance from the bloom's centre as a fraction of its radius, 1 at the rim and beyond. The
      // 0.001 floor keeps a card without size from dividing by zero.
      const float a = saturate(length((l - oc) - bloom) /
                               std::max(std::max(outer_rect.w, outer_rect.h) * 0.34f * radius[i], 0.001f));
      // Two straight ramps that meet at 0.30 when a is 0.34, so no seam shows. The first bloom
      // runs from 0.72 * 0.78 = 0.5616 at its centre through 0.216 at the joint to 0 at the rim.
      const float alpha =
          0.72f * (a > 0.34f ? lerp(0.30f, 0.0f, (a - 0.34f) / 0.66f) : lerp(centre_alpha[i], 0.30f, a / 0.34f));
      hc = lerp(hc, colours[i], alpha);
    }
  }
  if (mode == 4 || mode == 5) {
    const float d_outer = superellipse_sdf(l, outer_rect, R / scale, n);
    const float d_inner = superellipse_sdf(l, source_rect, s.style.x / scale, n);
    // Full within half an output pixel of the outline, half at one pixel and gone at 1.5, on both
    // sides of it.
    const float outer_stroke = 1 - smoothstep(0.5f, 1.5f, std::abs(d_outer * scale));
    const float inner_stroke = 1 - smoothstep(0.5f, 1.5f, std::abs(d_inner * scale));
    const V2 zw{outer_rect.w, outer_rect.h};
    // Position along the card's diagonal: 0 at the top left corner, 0.5 at the centre, 1 at the
    // bottom right. The edge's colour and opacity both change ramp at 0.54 and agree there.
    const float e = saturate(0.5f + dot(l - oc, zw) / std::max(dot(zw, zw), 0.0001f));
    const C3 white{1, 1, 1};
    const C3 edge = e <= 0.54f ? white : lerp(white, C3{4 / 255.0f, 10 / 255.0f, 20 / 255.0f}, (e - 0.54f) / 0.46f);
    const float edge_opacity = e <= 0.54f ? lerp(0.46f, 0.10f, e / 0.54f) : lerp(0.10f, 0.14f, (e - 0.54f) / 0.46f);
    hc = lerp(hc, edge, saturate(outer_stroke * edge_opacity));
    hc = lerp(hc, white, saturate(inner_stroke * 0.22f));
  }
  return hc;
}

// Composites in linear light and, unlike ordered_pixel, lays the housing after the source. The
// early returns must give what the full path would, as they only save work.
C3 LayerKernel::authored_pixel(V2 uv, V2 l, std::uint32_t x, std::uint32_t y) const {
  const bool shifted = s.style.x > 0.0001f && s.composition.w < 0.5f;
  // Half an output pixel expressed in card units, so at a scale of 0.5 the masks are tested one
  // unit up and left. The extent tests keep the unshifted point.
  const V2 al = shifted ? V2{l.x - 0.5f / scale, l.y - 0.5f / scale} : l;
  const float inner = cover(kMaskCover, al, mask_rect, s.style.x / scale, x, y) *
                      cover(kSourceExtent, l, source_rect, 0, x, y);
  const auto outer_cover = [&] {
    return cover(kOuterCover, al, authored_outer, R / scale, x, y) * cover(kOuterExtent, l, outer_rect, 0, x, y);
  };
  // The source's sample, taken once: a transparent one read to see whether
  // it covers the pixel is the one laid over the backdrop below.
  std::optional<C4> sampled;
  const auto sample = [&] {
    if (!sampled) sampled = unpremultiply(sample_authored(source_uv(l), x, y));
    return *sampled;
  };
  if (may_cover && inner >= 1) {
    // Fully covered: no shadow or housing shows, and an opaque source
    // replaces the backdrop.
    const float outer = outer_cover();
    if (outer >= 1) {
      const C4 src = sample();
      if (src.a >= 1) return to_linear(rgb(src));
    }
  }
  if (superellipse_sdf(l, outer_rect, R / scale, n) * scale > far_reach)
    return backdrop_linear(uv, x, y);
  const float outer = outer_cover();
  float shadow = 0;
  // The shadow is weighted by what the outer shape leaves uncovered, so it does not darken the
  // backdrop seen through a translucent source.
  if (s.shadowNear.w != 0 || s.shadowFar.w != 0)
    shadow = (1 - (1 - shadow_alpha(l, s.shadowNear)) * (1 - shadow_alpha(l, s.shadowFar))) * (1 - outer);
  const float shade = saturate(shadow);
  C3 colour = lerp(backdrop_linear(uv, x, y), C3{0, 0, 0}, shade);
  float amount = inner * (1 - s.layerPolicy.z);
  // Below -0.5 the source is left out, while shadow and housing are still drawn.
  if (s.composition.w < -0.5f) amount = 0;
  if (amount > 0) {
    const C4 src = sample();
    amount *= src.a;
    // These cases mix encoded values and convert the result back; the other branch mixes in linear
    // light. The same half-covered pixel therefore comes out differently in the two.
    if (s.composition.w >= 0.5f || s.layerPolicy.x >= 0.5f || s.layerPolicy.w >= 0.5f) {
      // Unshaded, a flat backdrop's colour is the one lerp leaves exactly.
      const C3 d = flat_backdrop && shade == 0 ? flat_encoded : to_srgb(colour);
      colour = to_linear(lerp(d, blend_source(d, rgb(src), s.layerPolicy.w), amount));
    } else {
      colour = lerp(colour, to_linear(rgb(src)), amount);
    }
  }
  if (s.style.z >= 2) {
    // Mask and outer covers are worked out separately, so the difference is clamped in case the
    // inner one is larger.
    const float ring = saturate(outer - inner);
    if (ring > 0) {
      // Multiplying here reads farther from the centre, the reverse of housing_colour: 0.9 becomes
      // 0.9048, and the clamp holds the rim.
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
      // The fifth power keeps the light close to the outline: 0.12 on it, but 0.00375 once edge
      // has fallen to 0.5.
      const float highlight = 0.12f * edge * edge * edge * edge * edge;
      housing = {housing.r + highlight, housing.g + highlight, housing.b + highlight};
      colour = lerp(colour, housing, ring);
    }
  }
  return colour;
}

}  // namespace vexlo::nle::export_render::scene
