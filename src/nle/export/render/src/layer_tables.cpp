// The layer draw's set-up: its constants, and the tables worked out once
// per draw for the columns and rows of a card without rotation or shear.
#include "layer_kernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "row_bands.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace vexlo::nle::export_render::scene {

namespace {

// Process-wide switch read while a kernel is constructed, so changing it leaves existing kernels
// as they are. Relaxed order is enough because no other data is handed over through it.
std::atomic<bool> covered_runs{true};

bool authored_runs_wanted() { return covered_runs.load(std::memory_order_relaxed); }

}  // namespace

// The order of the steps matters. Scales, rectangles and footprint come first because the table
// builders read them; the beyond tables precede the Lanczos ones, whose filter_row consults
// beyond_columns; and the cover axes precede the test for authored runs. A null scratch leaves the
// Lanczos tables unbuilt.
LayerKernel::LayerKernel(const SceneConstants& scene, const SceneTexture& src, const SceneTexture* bg,
                         const SceneTexture* cur, const SceneTexture* prev, std::vector<float>* scratch)
    : s(scene), source(src), background(bg), cursor(cur), previous(prev), filtered(scratch) {
  W = s.outputSizeTime.x;
  H = s.outputSizeTime.y;
  n = s.outputSizeTime.w;
  det = s.cardRow0.x * s.cardRow1.y - s.cardRow0.y * s.cardRow1.x;
  // Keeps the inverse finite for a collapsed card while preserving its orientation: -0.0000001
  // becomes -0.000001, and exactly 0 becomes 0.000001.
  if (std::abs(det) < 0.000001f) det = det < 0 ? -0.000001f : 0.000001f;
  // Output pixels per card unit along the more reduced of the card's two axes. Axes of lengths 2
  // and 0.5 give 0.5. Distances in card units are multiplied by it to get pixels, and pixel sizes
  // divided by it.
  scale = std::max(0.0001f, std::min(std::hypot(s.cardRow0.x, s.cardRow1.x), std::hypot(s.cardRow0.y, s.cardRow1.y)));
  column_scale = {std::max(std::hypot(s.cardRow0.x, s.cardRow1.x), 0.0001f),
                  std::max(std::hypot(s.cardRow0.y, s.cardRow1.y), 0.0001f)};
  // From here on column_scale counts output pixels per texel, which the filters need, while scale
  // stays per card unit for the geometry.
  column_scale = per_texel(column_scale);
  // One bilinear tap will do when the policy asks for it, when neither axis is reduced, or when a
  // source of another size than authored is reduced no further than kLightSingleTap on both axes.
  single_tap = s.renderPolicy.w >= 0.9995f || (column_scale.x >= 0.9995f && column_scale.y >= 0.9995f) ||
               (light_source() && column_scale.x >= kLightSingleTap && column_scale.y >= kLightSingleTap);
  single_backdrop_tap = s.renderPolicy.w >= 0.9995f || (light_source() && backdrop_within(2));
  light_tap = single_tap && light_source();
  // The two columns of the inverse matrix: how far the card-local point moves for one output pixel
  // to the right and one down.
  ddx = {s.cardRow1.y / det, -s.cardRow1.x / det};
  ddy = {-s.cardRow0.y / det, s.cardRow0.x / det};
  // An upper bound on the card-space width of a pixel in any direction. A plain scale of 0.5 gives
  // steps of 2 and 2, hence 4.
  footprint = length(ddx) + length(ddy);
  const float border = std::max(s.style.y, 0.0f) / scale;
  source_rect = rect_of(s.sourceRect);
  // The border is added on each side, so the size grows by twice its width: a source at 0 and 100
  // wide with a border of 4 gives an outer edge at -4 and a width of 108.
  outer_rect = {source_rect.x - border, source_rect.y - border, source_rect.w + 2 * border, source_rect.h + 2 * border};
  mask_rect = rect_of(s.maskRect);
  authored_outer = {mask_rect.x - border, mask_rect.y - border, mask_rect.w + 2 * border, mask_rect.h + 2 * border};
  // Held in output pixels, unlike the rectangles; the distance functions are given R / scale.
  R = s.style.x + std::max(s.style.y, 0.0f);
  dir = {std::cos(s.composition.y), std::sin(s.composition.y)};
  inv_offset_near = to_card({s.shadowNear.x, s.shadowNear.y});
  inv_offset_far = to_card({s.shadowFar.x, s.shadowFar.y});
  ordered = s.renderPolicy.x >= 0.5f;
  // reach reads footprint and scale, so both must be set by now.
  far_reach = reach();
  // Requires a layer at full strength, without a special blend and with its source drawn.
  // Otherwise even an opaque texel may not simply replace the backdrop, and the shortcuts for
  // covered pixels must stay off.
  may_cover = s.layerPolicy.z == 0 && s.layerPolicy.w < 0.5f && s.composition.w >= -0.5f;
  inner_centre = {source_rect.x + source_rect.w / 2, source_rect.y + source_rect.h / 2};
  // The floor of half a unit keeps the upper bound of the corner radius clamp from falling below
  // its lower bound of 0.5.
  inner_half = {std::max(source_rect.w / 2, 0.5f), std::max(source_rect.h / 2, 0.5f)};
  cursor_cos = std::cos(-s.cursorStyle.z);
  cursor_sin = std::sin(-s.cursorStyle.z);
  // Exact zeros are required: with any rotation or shear the card-local x would depend on the row
  // too, and a table per column would be wrong.
  axis_aligned = s.cardRow0.y == 0 && s.cardRow1.x == 0;
  // The finite checks keep lround from an output size it cannot convert and keep non-finite
  // positions out of the tables.
  if (ordered && may_cover && axis_aligned && source.bgra != nullptr && source.width > 0 && source.height > 0 &&
      single_tap && std::isfinite(W) && std::isfinite(H) && std::isfinite(s.cardRow0.z) && std::isfinite(s.cardRow1.z) &&
      std::isfinite(s.cardRow0.x) && std::isfinite(s.cardRow1.y) && std::isfinite(det))
    build_covered_columns();
  if (ordered && axis_aligned && std::isfinite(W) && std::isfinite(H) && std::isfinite(s.cardRow0.z) &&
      std::isfinite(s.cardRow1.z) && std::isfinite(s.cardRow0.x) && std::isfinite(s.cardRow1.y) && std::isfinite(det))
    build_sdf_columns();
  // Backdrop positions follow the output pixel and not the card, so rotation is no obstacle. A
  // backdrop texture that needs the 16-tap footprint is excluded, as these tables hold a single
  // bilinear tap per column.
  if (ordered && std::isfinite(W) && std::isfinite(H) &&
      (s.renderPolicy.z >= 0.5f || !(saturate(s.composition.x) > 0) || background == nullptr ||
       single_backdrop_tap))
    build_backdrop_columns();
  // Skipping a transparent row is sound just when nothing but the source could change it: the
  // backdrop is a previous frame of exactly the output's size, and there is neither shadow nor
  // housing.
  if (light_tap && axis_aligned && previous != nullptr && previous->bgra != nullptr && s.renderPolicy.z >= 0.5f &&
      previous->width == std::uint32_t(std::max(std::lround(W), 1L)) &&
      previous->height == std::uint32_t(std::max(std::lround(H), 1L)) && s.shadowNear.w == 0 && s.shadowFar.w == 0 &&
      s.style.z < 2 && source.bgra != nullptr && std::isfinite(s.cardRow1.y) && std::isfinite(det))
    build_clear_rows();
  if (axis_aligned && (s.renderPolicy.z < 0.5f || (previous != nullptr && previous->bgra != nullptr &&
                                                    previous->width > 0 && previous->height > 0)))
    build_beyond_tables();
  if (!ordered && axis_aligned && s.composition.w < 0.5f && std::isfinite(W) && std::isfinite(H) &&
      std::isfinite(s.cardRow0.z) && std::isfinite(s.cardRow1.z) && std::isfinite(s.cardRow0.x) &&
      std::isfinite(s.cardRow1.y) && std::isfinite(det))
    build_cover_axes();
  if (filtered != nullptr && !ordered && !light_tap && s.composition.w < 0.5f && s.composition.w >= -0.5f && s.cardRow0.y == 0 &&
      s.cardRow1.x == 0 && source.width > 0 && source.height > 0)
    build_lanczos_tables();
  const auto width = std::size_t(std::max(std::lround(W), 1L)), height = std::size_t(std::max(std::lround(H), 1L));
  // The size comparison confirms that the mask's cover tables were built for this output, since
  // they are indexed by column and row without a further check.
  if (separable && may_cover && authored_runs_wanted() && shown_bytes().usable &&
      cover_axes[kMaskCover].column.size() == width && cover_axes[kMaskCover].row.size() == height) {
    shown = &shown_bytes();
    authored_runs = true;
  }
  if (!ordered && authored_runs_wanted() && encoded_bytes().usable) encoded = &encoded_bytes();
  if (!ordered && authored_runs_wanted() && shown_bytes().usable) shown_backdrop = &shown_bytes();
  if (!ordered && authored_runs_wanted() && s.renderPolicy.z >= 0.5f && previous != nullptr &&
      previous->bgra != nullptr && previous->width > 0 && previous->height > 0 && std::isfinite(W) && std::isfinite(H))
    build_previous_tables();
  // A backdrop of one colour is evaluated once, at the centre. flat_encoded goes through linear
  // and back so that it equals what authored_pixel would get by encoding an unshaded backdrop.
  if (!ordered && authored_runs_wanted() && backdrop_is_flat()) {
    flat_linear = to_linear(authored_backdrop({0.5f, 0.5f}));
    flat_encoded = to_srgb(flat_linear);
    flat_backdrop = true;
  }
}

// The card is laid out in the authored source's pixels; a lighter copy of
// the source (the preview's scrubbing pictures, fewer lines) spans the same
// card with fewer texels, each covering more of the output. The filters'
// footprints are counted in texels, so the card's scale is taken per texel:
// the same picture at half the size is filtered over half as many texels,
// not blurred over twice the width. A texture of its own size keeps the
// scale exactly as it is.
V2 LayerKernel::per_texel(V2 scale_per_pixel) const {
  const auto ratio = [](std::uint32_t authored, std::uint32_t texels) {
    // An unknown or equal size gives exactly 1. A source authored 1920 wide but held in 960 texels
    // gives 2, so a card scale of 0.5 becomes 1 and needs no reduction on that axis.
    return authored == 0 || texels == 0 || authored == texels ? 1.0f : float(authored) / float(texels);
  };
  const float rx = ratio(source.authored_width, source.width), ry = ratio(source.authored_height, source.height);
  if (rx == 1 && ry == 1) return scale_per_pixel;
  return {std::max(scale_per_pixel.x * rx, 0.0001f), std::max(scale_per_pixel.y * ry, 0.0001f)};
}

// True when the texture's size differs from the authored one on either axis; an authored size of 0
// on either counts as not light.
bool LayerKernel::light_source() const {
  return source.authored_width != 0 && source.authored_height != 0 &&
         (source.authored_width != source.width || source.authored_height != source.height);
}

// Compares texels read per output pixel on both axes. A texture 3840 wide, half of it shown across
// 1920 pixels, gives 1. Without a texture there is nothing to filter, hence true.
bool LayerKernel::backdrop_within(float texels_per_pixel) const {
  if (background == nullptr) return true;
  const float across = float(background->width) * s.backgroundUv.z / std::max(W, 1.0f);
  const float down = float(background->height) * s.backgroundUv.w / std::max(H, 1.0f);
  return across <= texels_per_pixel && down <= texels_per_pixel;
}

void LayerKernel::build_clear_rows() {
  clear_rows.assign(source.height, 1);
  for (std::uint32_t y = 0; y < source.height; ++y) {
    const std::uint8_t* texel = source.bgra + std::size_t(y) * source.width * 4;
    // A row counts as clear when each texel's alpha byte is zero; the scan stops at the first that
    // is not.
    for (std::uint32_t x = 0; x < source.width; ++x)
      if (texel[std::size_t(x) * 4 + 3] != 0) {
        clear_rows[y] = 0;
        break;
      }
  }
}

bool LayerKernel::row_is_clear(std::uint32_t y) const {
  // Without the table the answer is no, so the row is drawn as usual.
  if (clear_rows.empty()) return false;
  // With no rotation or shear the sample's texel rows follow the output row.
  int y0;
  float ay;
  bilinear_axis(source_uv(output_to_local({W / 2, y + 0.5f})).y, source.height, y0, ay);
  const int last = int(source.height) - 1;
  // A bilinear sample blends two texel rows, so both must be clear. At the edge both indices clamp
  // to the same row: a y0 of -1 tests row 0 twice.
  return clear_rows[std::size_t(std::clamp(y0, 0, last))] != 0 && clear_rows[std::size_t(std::clamp(y0 + 1, 0, last))] != 0;
}

// Stores the texel pair and blend weight of each output column and row centre in the previous
// frame, whose size may differ from the output's. The flag is set last, once the four arrays are
// filled.
void LayerKernel::build_previous_tables() {
  const auto width = static_cast<std::size_t>(std::max(std::lround(W), 1L));
  const auto height = static_cast<std::size_t>(std::max(std::lround(H), 1L));
  previous_x0.resize(width);
  previous_ax.resize(width);
  previous_y0.resize(height);
  previous_ay.resize(height);
  for (std::size_t x = 0; x < width; ++x)
    bilinear_axis(saturate((float(x) + 0.5f) / W), previous->width, previous_x0[x], previous_ax[x]);
  for (std::size_t y = 0; y < height; ++y)
    bilinear_axis(saturate((float(y) + 0.5f) / H), previous->height, previous_y0[y], previous_ay[y]);
  previous_tables = true;
}

void LayerKernel::build_covered_columns() {
  const auto width = static_cast<std::size_t>(std::max(std::lround(W), 1L));
  cover_r = std::clamp(s.style.x / scale, 0.5f, std::min(inner_half.x, inner_half.y));
  column_q.resize(width);
  column_ax.resize(width);
  column_x0.resize(width);
  for (std::size_t x = 0; x < width; ++x) {
    // With no shear the row drops out of the card-local x.
    const V2 l = output_to_local({x + 0.5f, 0.5f});
    // The horizontal half of the covered test in ordered_pixel, with covered_row giving the
    // vertical one. Both use cover_r, so the two must keep the same formula.
    column_q[x] = std::abs(l.x - inner_centre.x) - (inner_half.x - cover_r);
    bilinear_axis(source_uv(l).x, source.width, column_x0[x], column_ax[x]);
  }
  covered_columns = true;
}

void LayerKernel::build_sdf_columns() {
  const auto width = static_cast<std::size_t>(std::max(std::lround(W), 1L));
  // Holds one rounded shape ready for distance tests. A shadow has the outer shape's size and
  // keeps its shift in offset, which is subtracted from the tested point instead of moving the
  // centre.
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
    if (i != kNearShadow && i != kFarShadow) continue;
    c.step.resize(width);
    // The shadow's step is needed just where the column lies past the straight part, so the others
    // store 0.
    for (std::size_t x = 0; x < width; ++x) c.step[x] = c.k[x] > 0 ? axis_shadow_step(i, c.k[x]) : 0.0f;
  }
  // Both builders read the shapes and columns filled above. build_side_shades also sets
  // shape_shows, which sdf_row relies on.
  build_side_shades();
  build_corner_bounds();
  separable_sdf = true;
}

// One axis's part of the distance: q is how far v lies past the straight part, k the same in
// corner radii, power its nth power. With the centre at 100, a half size of 100, r 20 and n 4, a v
// of 10 gives q 10, k 0.5 and power 0.0625. On the straight part pow is skipped.
LayerKernel::SdfAxis LayerKernel::sdf_axis(int i, float v, bool vertical) const {
  const SdfShape& k = sdf_shape[i];
  SdfAxis a;
  a.q = vertical ? std::abs(v - k.centre.y) - (k.half.y - k.r) : std::abs(v - k.centre.x) - (k.half.x - k.r);
  a.k = std::max(a.q, 0.0f) / k.r;
  a.power = a.k == 0 ? 0.0f : std::pow(a.k, n);
  return a;
}

LayerKernel::SdfRow LayerKernel::sdf_row(std::uint32_t y) const {
  SdfRow row;
  const V2 l = output_to_local({0.5f, y + 0.5f});
  bool beside = true, beyond = true;
  for (int i = 0; i < 4; ++i) {
    row.axis[i] = sdf_axis(i, i == kOuter || i == kInner ? l.y : (l - sdf_shape[i].offset).y, true);
    const bool shadow = i == kNearShadow || i == kFarShadow;
    row.step[i] = shadow && row.axis[i].k > 0 ? axis_shadow_step(i, row.axis[i].k) : 0.0f;
    // Shapes that do not show have no say in whether the row is straight or beyond, so a shadow
    // that is switched off cannot hold back the shortcuts.
    if (!shape_shows[i]) continue;
    beside = beside && row.axis[i].k == 0;
    beyond = beyond && row.axis[i].k > 0;
  }
  row.straight = beside;
  // Any x at or inside the straight sides gives the same distances here.
  if (beyond)
    row.shade = shade_of(sdf_from(kOuter, -1, 0, 0, row.axis[kOuter]), sdf_from(kInner, -1, 0, 0, row.axis[kInner]),
                         row.step[kNearShadow], row.step[kFarShadow]);
  return row;
}

void LayerKernel::build_backdrop_columns() {
  const auto width = static_cast<std::size_t>(std::max(std::lround(W), 1L));
  backdrop_texture = s.renderPolicy.z >= 0.5f ? previous : background;
  // A texture without pixels is replaced by a marker, to keep it apart from a null pointer, which
  // means no texture at all.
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
    // The gradient's dot product splits into a column part and a row part; backdrop_row supplies
    // the other one. Both repeat canvas_gradient's order of operations so that the sum agrees with
    // it.
    gradient_x[x] = ((u - 0.5f) * W) * gradient_h.x;
    if (backdrop_texture != nullptr && backdrop_texture != &kNoTexture)
      bilinear_axis(backdrop_u(u), backdrop_texture->width, backdrop_x0[x], backdrop_ax[x]);
  }
  backdrop_columns = true;
}

LayerKernel::BackdropRow LayerKernel::backdrop_row(std::uint32_t y) const {
  BackdropRow r{};
  const float v = (y + 0.5f) / H;
  r.gradient_y = ((v - 0.5f) * H) * gradient_h.y;
  if (backdrop_texture != nullptr && backdrop_texture != &kNoTexture)
    bilinear_axis(backdrop_v(v), backdrop_texture->height, r.y0, r.ay);
  return r;
}

// Valid after build_covered_columns, which sets cover_r. The x used is arbitrary because an
// unrotated card's y does not depend on it.
LayerKernel::CoveredRow LayerKernel::covered_row(std::uint32_t y) const {
  const V2 l = output_to_local({0.5f, y + 0.5f});
  CoveredRow r;
  r.q = std::abs(l.y - inner_centre.y) - (inner_half.y - cover_r);
  bilinear_axis(source_uv(l).y, source.height, r.y0, r.ay);
  return r;
}

// The distance in output pixels past which the layer leaves the backdrop alone. A shadow offset by
// 0 and 12 with a z of 20 gives 12 + 6 * 20 * 1.5 + 2 = 194. Shadows with a w of 0 are skipped,
// leaving the footprint's own margin as the minimum.
float LayerKernel::reach() const {
  float r = footprint * scale + 2;
  for (const Float4* row : {&s.shadowNear, &s.shadowFar})
    if (row->w != 0)
      r = std::max(r, std::hypot(row->x, row->y) + 6 * std::max({0.75f, row->z, row->z / 2}) * 1.5f + 2);
  return r;
}

// Nine taps around the texel at or before the sample. When reducing, f below 1 widens the kernel:
// at 0.5 a tap two texels away is weighted as if it were one away. The weights need not add up to
// 1, so users of them divide by their total.
void LayerKernel::lanczos_taps(float uv, float size, float scale, float crop, float crop_size, float* weights,
                               float* positions) {
  const float sp = uv * size - 0.5f;
  const float base = std::floor(sp);
  const float f = std::min(scale, 1.0f);
  // First and last texel of the crop: an offset of 0.25 and a size of 0.5 on 400 texels give 100
  // and 299. Taps outside repeat the edge texel but keep the weight of their unclamped place.
  const float lo = crop * size, hi = (crop + crop_size) * size - 1;
  for (int i = 0; i < 9; ++i) {
    const float t = base + float(i - 4);
    weights[i] = lanczos((sp - t) * f, 3) * f;
    positions[i] = (std::clamp(t, lo, std::max(lo, hi)) + 0.5f) / size;
  }
}

float LayerKernel::split_taps(const float* weights, const float* positions, float size, Tap* out) {
  float sum = 0;
  const int last = int(size) - 1;
  for (int i = 0; i < 9; ++i) {
    const float x = positions[i] * size - 0.5f;
    const float fx = std::floor(x), ax = x - fx;
    // Clamped while still a float, since converting an out-of-range float to int is undefined.
    const int x0 = int(std::clamp(fx, -1.0f, size));
    out[2 * i] = {std::clamp(x0, 0, last), weights[i] * (1 - ax)};
    out[2 * i + 1] = {std::clamp(x0 + 1, 0, last), weights[i] * ax};
    sum += weights[i];
  }
  return sum;
}

// Packs the taps of non-zero weight to the front in their original order, which keeps the
// floating-point sums unchanged. Packing in place works because used cannot get ahead of i. The
// tail is cleared to weight 0 and a valid index.
std::uint8_t LayerKernel::used_taps_first(Tap* taps) {
  std::uint8_t used = 0;
  for (int i = 0; i < 18; ++i)
    if (!(taps[i].weight == 0)) taps[used++] = taps[i];
  for (int i = used; i < 18; ++i) taps[i] = {0, 0.0f};
  return used;
}

// Splits the filter into two passes. The taps of both axes are worked out here and the source rows
// are filtered across at once, leaving one RGBA value per source row and output column for the row
// taps to combine.
void LayerKernel::build_lanczos_tables() {
  columns = std::size_t(std::max(std::lround(W), 1L));
  rows = std::size_t(std::max(std::lround(H), 1L));
  column_taps.resize(columns * 18);
  row_taps.resize(rows * 18);
  column_used.resize(columns);
  row_used.resize(rows);
  column_sums.resize(columns);
  row_sums.resize(rows);
  float weights[9], positions[9];
  for (std::size_t x = 0; x < columns; ++x) {
    const V2 su = source_uv(output_to_local({float(x) + 0.5f, 0.5f}));
    lanczos_taps(su.x, float(source.width), column_scale.x, s.cropUv.x, s.cropUv.z, weights, positions);
    column_sums[x] = split_taps(weights, positions, float(source.width), &column_taps[x * 18]);
    column_used[x] = used_taps_first(&column_taps[x * 18]);
  }
  std::vector<char> needed(source.height, 0);
  for (std::size_t y = 0; y < rows; ++y) {
    const V2 su = source_uv(output_to_local({0.5f, float(y) + 0.5f}));
    lanczos_taps(su.y, float(source.height), column_scale.y, s.cropUv.y, s.cropUv.w, weights, positions);
    row_sums[y] = split_taps(weights, positions, float(source.height), &row_taps[y * 18]);
    row_used[y] = used_taps_first(&row_taps[y * 18]);
    // Marks the source rows that some output row reads; split_taps has already clamped the index
    // to the texture.
    for (int i = 0; i < row_used[y]; ++i) needed[std::size_t(row_taps[y * 18 + i].index)] = 1;
  }
  // Sized before the rows are handed out, so that each can write its own stretch of the buffer. A
  // row not marked as needed keeps whatever the scratch held, so it must not be read.
  filtered->resize(std::size_t(source.height) * columns * 4);
  for_each_row(source.height, [&](std::uint32_t sy) {
    // Each band's thread keeps its row of texels between rows and draws.
    thread_local std::vector<float> texels;
    if (needed[sy]) filter_row(sy, texels);
  });
  // Set after the pass has finished, because sample_lanczos takes it as leave to read the tables.
  separable = true;
}

// Every tap's texel is read as four floats, red first, from the row
// converted once; the four channels' sums are taken side by side, each with
// the same products in the same order as one channel alone.
void LayerKernel::filter_row(std::uint32_t sy, std::vector<float>& texels) const {
  const std::uint8_t* line = source.bgra + std::size_t(sy) * source.width * 4;
  texels.resize(std::size_t(source.width) * 4);
  float* t = texels.data();
  for (std::size_t i = 0; i < std::size_t(source.width) * 4; i += 4) {
    // The source stores blue first, so red and blue change places here.
    t[i] = line[i + 2];
    t[i + 1] = line[i + 1];
    t[i + 2] = line[i];
    t[i + 3] = line[i + 3];
  }
  float* out = filtered->data() + std::size_t(sy) * columns * 4;
  constexpr float k = 1.0f / 255.0f;
  // The beyond table may not have been built; its size tells whether it matches these columns.
  const bool skip = beyond_columns.size() == columns;
  for (std::size_t x = 0; x < columns; ++x) {
    // A column beyond the card's reach never samples the source, its
    // pixels being the backdrop's (two fifths of the columns of a card at
    // 60 %): its sums are left out, marked NaN so a read of them shows.
    if (skip && beyond_columns[x]) {
      std::fill_n(out + x * 4, 4, std::numeric_limits<float>::quiet_NaN());
      continue;
    }
    const Tap* tap = &column_taps[x * 18];
    // column_used bounds the loop, leaving out the zero-weight tail that used_taps_first made.
    const Tap* end = tap + column_used[x];
#if defined(__SSE2__)
    __m128 sum = _mm_setzero_ps();
    for (; tap != end; ++tap)
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(t + std::size_t(tap->index) * 4), _mm_set1_ps(tap->weight)));
    // The scale to 0..1 is applied once to the finished sum, not to each texel, and the plain
    // branch does the same.
    _mm_storeu_ps(out + x * 4, _mm_mul_ps(sum, _mm_set1_ps(k)));
#else
    float r = 0, g = 0, b = 0, a = 0;
    for (; tap != end; ++tap) {
      const float* p = t + std::size_t(tap->index) * 4;
      r += p[0] * tap->weight;
      g += p[1] * tap->weight;
      b += p[2] * tap->weight;
      a += p[3] * tap->weight;
    }
    out[x * 4] = r * k;
    out[x * 4 + 1] = g * k;
    out[x * 4 + 2] = b * k;
    out[x * 4 + 3] = a * k;
#endif
  }
}

}  // namespace vexlo::nle::export_render::scene

namespace vexlo::nle::export_render {

// Takes effect for kernels constructed afterwards. Turning it off disables the authored path's
// covered runs, encoding tables, previous-frame tables and flat backdrop, leaving the ordered path
// untouched.
void set_authored_covered_runs(bool on) { scene::covered_runs.store(on, std::memory_order_relaxed); }

}  // namespace vexlo::nle::export_render
