#pragma once
// One layer draw's constants and per-column tables, and the per-pixel
// formulas of the card, its shadows and housing, the source, click rings and
// cursor. The small per-pixel steps are defined here so that every file
// holding a part of the kernel inlines them as one file did.

#include <cstdint>
#include <vector>

#include "byte_transfer.h"
#include "scene_math.h"

namespace vexlo::nle::export_render::scene {

// Everything of one layer draw that does not change from pixel to pixel.
// The least scale per texel at which a light copy is read with one sample.
inline constexpr float kLightSingleTap = 0.6f;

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
  // One bilinear sample of the source per output pixel, no footprint: the
  // output is not smaller than the source's texels, or the source is a
  // light copy (the preview's playing and scrubbing pictures, at most 540
  // lines) drawn at kLightSingleTap of its size or more, where a bilinear
  // sample still reads every texel with a fair weight and the sixteen taps
  // would only cost the frame its time (a 540-line copy in a 788-pixel
  // preview is drawn at 0.7 to 0.85 of its size).
  bool single_tap = false;
  // The same for the backdrop texture under a light copy's card, where the
  // backdrop's texels are at most twice the output's pixels.
  bool single_backdrop_tap = false;
  // A light copy read so in the authored path too, instead of its Lanczos
  // taps, whose horizontal pass over the whole picture is then not made.
  bool light_tap = false;
  // Per texel row of a light copy over the previous frame, whether every
  // texel is clear: an output row that samples clear rows only, with no
  // shadow, housing, ring or cursor on the card, is the previous frame's
  // row (a transparent overlay's empty rows). Empty: no row is taken so.
  std::vector<std::uint8_t> clear_rows;
  // A pixel beyond the card's reach is its backdrop's (over the previous
  // frame, as an image overlay or a webcam is drawn, the previous frame's
  // pixel through the transfers in the authored path; under the frame's
  // first layer, its colour or gradient) and nothing else, so its distance
  // to the card (three powers in its corners) and its shadows' shares,
  // none there, are not worked out. Per output column and row, whether it lies beyond the
  // reach of every shape the pixel reads, with a wide margin over the
  // distances' own float error; a pixel is beyond where its column or its
  // row is. Empty: every pixel takes the formula.
  std::vector<std::uint8_t> beyond_columns, beyond_rows;
  // Where the previous frame's texel of that column (row) is read with a
  // weight of 0 for its neighbour: its bytes then map through
  // `backdrop_bytes` alone. -1: the bilinear sample is taken.
  std::vector<int> beyond_texel_x, beyond_texel_y;
  // An authored backdrop of one colour: the bytes its formula stores at
  // every pixel beyond the card, worked out once.
  bool beyond_flat = false;
  std::uint8_t beyond_pixel[4] = {};
  void build_beyond_tables();
  void build_flat_backdrop();
  // The authored backdrop has one colour (no texture's share, and its
  // gradient has no share or runs between equal colours: lerp(a, b, t) is
  // then a exactly, whatever t, for finite colours), in linear light and
  // encoded again, worked out once.
  bool flat_backdrop = false;
  C3 flat_linear, flat_encoded;
  bool backdrop_is_flat() const;
  // Over the previous frame, the bilinear sample's texels and weights of
  // each output column and row, as authored_backdrop finds them from the
  // pixel's centre: worked out once per draw.
  bool previous_tables = false;
  std::vector<int> previous_x0, previous_y0;
  std::vector<float> previous_ax, previous_ay;
  void build_previous_tables();
  // authored_backdrop at the centre of pixel (x, y), whose uv it is.
  C3 authored_backdrop_at(V2 uv, std::uint32_t x, std::uint32_t y) const {
    if (!previous_tables || x >= previous_x0.size() || y >= previous_y0.size()) return authored_backdrop(uv);
    return rgb(bilinear_at(*previous, previous_x0[x], previous_ax[x], previous_y0[y], previous_ay[y]));
  }
  C3 backdrop_linear(V2 uv, std::uint32_t x, std::uint32_t y) const {
    return flat_backdrop ? flat_linear : to_linear(authored_backdrop_at(uv, x, y));
  }
  // The bytes of authored backdrop pixels beyond the card's reach by the
  // shown transfer's table; null: by the formula.
  const ByteTransfer* shown_backdrop = nullptr;
  // The pixels from x on up to `end` while they lie beyond the card's
  // reach, stored as the formula stores them; returns the first pixel it
  // left to the pixel loop.
  struct BackdropRow;
  std::uint32_t beyond_run(std::uint32_t y, const BackdropRow& backdrop, std::uint32_t x, std::uint32_t end,
                           std::uint8_t* out) const;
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
    // Shadow shapes: the shadow's Gaussian step at the column where only
    // its x reaches past the straight sides (see shadow_step).
    std::vector<float> step;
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
  // row of output columns per source row, red, green, blue and alpha) and a
  // vertical one per pixel.
  struct Tap {
    int index;
    float weight;
  };
  bool separable = false;
  std::size_t columns = 0, rows = 0;
  // 18 per column or row; its taps of weight other than 0 come first, in
  // their order, `column_used` or `row_used` of them: a tap of weight 0
  // adds nothing to a sum.
  std::vector<Tap> column_taps, row_taps;
  std::vector<std::uint8_t> column_used, row_used;
  std::vector<float> column_sums, row_sums;
  std::vector<float>* filtered = nullptr;
  float far_reach;
  // The authored path's fully covered pixels of an opaque source, taken a
  // stretch of a row at a time where the card has its coverage axes and
  // its Lanczos tables: the same covers, taps and sums as authored_pixel's
  // first test, with the transfers' bytes from their tables.
  bool authored_runs = false;
  const ByteTransfer* shown = nullptr;
  // The authored pixels' encoding to bytes by its table, where no ring or
  // cursor copy lies over the pixel; null: by the formula.
  const ByteTransfer* encoded = nullptr;
  // The pixels from x on up to `end` while authored_pixel's first test
  // holds for them, stored as it stores them; returns the first pixel it
  // left to the pixel loop.
  std::uint32_t authored_run(std::uint32_t y, std::uint32_t x, std::uint32_t end, std::uint8_t* out) const;

  LayerKernel(const SceneConstants& scene, const SceneTexture& src, const SceneTexture* bg, const SceneTexture* cur,
              const SceneTexture* prev, std::vector<float>* scratch = nullptr);

  // The card's scale per texel of `source` from its scale per authored pixel.
  V2 per_texel(V2 scale_per_pixel) const;
  void build_covered_columns();
  void build_sdf_columns();

  // One axis of superellipse_sdf for shape i at coordinate v (x or y).
  SdfAxis sdf_axis(int i, float v, bool vertical) const;

  // A pixel off the card's edges whose distances to every shape that shows
  // depend on one axis only (beside the card's straight sides, or above and
  // below them) is the backdrop with the same shade of the shadows along
  // the whole column or row: worked out once per column and once per row
  // by the pixel's own formulas, so such pixels read the backdrop only.
  // Inside the housing ring of a plain tinted housing (modes 2 and 3), off
  // the card's inner edge and a footprint inside its outer one, the ring
  // covers the pixel fully: the shaded backdrop takes the tint's share over
  // it, the same for every such pixel (kHoused).
  static constexpr std::uint8_t kNoShade = 0, kBackdropOnly = 1, kShaded = 2, kHoused = 3;
  struct Shade {
    std::uint8_t kind = kNoShade;
    float amount = 0;  // the shadows' share: lerp towards black
  };
  // kHoused: lerp towards the tint by this.
  float housed_share = 0;
  // The shapes a pixel's colour reads: the card's two edges, and a shadow
  // only where it has an opacity.
  bool shape_shows[4] = {true, true, true, true};
  // Per column, for rows where no shape's y reaches past its straight sides.
  std::vector<Shade> side_shades;
  // Columns where no shape's x reaches past its straight sides.
  std::vector<char> middle_columns;

  struct SdfRow {
    SdfAxis axis[4];
    // Shadow shapes: the step where only the row's y reaches past them.
    float step[4];
    // No shape's y reaches past its straight sides: side_shades hold.
    bool straight = false;
    // Every shape's y reaches past them: the shade of the middle columns.
    Shade shade;
  };
  SdfRow sdf_row(std::uint32_t y) const;

  // superellipse_sdf from one column's and one row's halves.
  [[gnu::always_inline]] float sdf_from(int i, float qx, float kx, float px, const SdfAxis& a) const {
    float norm;
    if (kx == 0) norm = a.k;
    else if (a.k == 0) norm = kx;
    else norm = std::pow(px + a.power, 1 / n);
    return (norm - 1) * sdf_shape[i].r + std::min(std::max(qx, a.q), 0.0f);
  }

  // superellipse_sdf of shape i at column x of the row.
  float sdf_at(int i, std::uint32_t x, const SdfRow& row) const {
    const SdfColumns& c = sdf_columns[i];
    return sdf_from(i, c.q[x], c.k[x], c.power[x], row.axis[i]);
  }

  void build_side_shades();
  // The shade of a pixel with these distances to the outer and inner edges
  // and these Gaussian steps of its shadows, as ordered_pixel finds it;
  // kNoShade where the pixel shows an edge, the housing or the source.
  Shade shade_of(float outer_d, float inner_d, float near_step, float far_step) const;

  [[gnu::always_inline]] Shade shade_at(std::uint32_t x, const SdfRow& row) const {
    if (row.straight) return side_shades[x];
    if (row.shade.kind != kNoShade && middle_columns[x]) return row.shade;
    return corner_bounds ? corner_shade(x, row) : Shade{};
  }

  // Off the card's corners both axes of a shape reach past its straight
  // sides and its distance takes a root; the pixel's colour reads the card's
  // two edges there only through whether they reach into the pixel, and the
  // outer one through smoothstep(-0.75, 0.75, own) too, which is exactly 1
  // from 0.75 on. So a sum of powers beyond these bounds (worked out once
  // per draw, with a wide margin over the float roots' own error) settles
  // those tests without the root; only the shadows' distances are taken.
  bool corner_bounds = false;
  float inner_clear_sum = 0, outer_clear_sum = 0, outer_reach_sum = 0;
  void build_corner_bounds();
  // 0: the bounds do not settle the shape's tests at the pixel; 1: `d` is
  // its distance, taken exactly (one axis within the straight sides, no
  // root); 2: its sum of powers lies beyond the `clear` bound (and, given
  // `reach`, within it).
  int corner_distance(int i, std::uint32_t x, const SdfRow& row, float clear, float reach, float& d) const;
  // The shade ordered_pixel gives a pixel off both edges, or kNoShade where
  // the bounds cannot tell.
  Shade corner_shade(std::uint32_t x, const SdfRow& row) const;
  // The shadows' shade over the backdrop at `own` output pixels outside the
  // card's outer edge, off both edges.
  Shade shadows_shade(float own, float near_step, float far_step) const {
    const float near = shadow_share(s.shadowNear, near_step, own);
    const float far = shadow_share(s.shadowFar, far_step, own);
    return {kShaded, saturate(1 - (1 - near) * (1 - far))};
  }

  // Neither edge at distance `d` reaches into the pixel (edge_coverage's
  // first two answers).
  bool off_edge(float d) const { return !(d <= -footprint) && d >= footprint; }

  // A shadow's share of the pixel from its Gaussian step.
  [[gnu::always_inline]] static float shadow_share(const Float4& shadow, float step, float own) {
    if (shadow.w == 0 || own <= -0.75f) return 0;
    return step * smoothstep(-0.75f, 0.75f, own) * shadow.w;
  }

  // The Gaussian step of a shadow at a distance from its shape that has
  // one axis only past the straight sides: superellipse_sdf's norm is then
  // that axis's k and its clamped term exactly 0, so the step is the same
  // along the whole column (or row) there.
  float axis_shadow_step(int i, float k) const {
    const float blur = (i == kNearShadow ? s.shadowNear : s.shadowFar).z;
    return gaussian_step_alpha(((k - 1) * sdf_shape[i].r + 0.0f) * scale, blur);
  }

  // gaussian_step_alpha of shadow shape i's distance at column x of the
  // row, from the column's or the row's step where one axis alone reaches
  // past the straight sides (the same value the formula gives there), else
  // from the distance itself.
  [[gnu::always_inline]] float shadow_step(const Float4& shadow, int i, std::uint32_t x, const SdfRow& row) const {
    const SdfColumns& c = sdf_columns[i];
    const SdfAxis& a = row.axis[i];
    if (a.k == 0 && c.k[x] > 0) return c.step[x];
    if (c.k[x] == 0 && c.q[x] <= 0 && a.k > 0) return row.step[i];
    return gaussian_step_alpha(sdf_at(i, x, row) * scale, shadow.z);
  }

  void build_backdrop_columns();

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
  BackdropRow backdrop_row(std::uint32_t y) const;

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

  // The backdrop at column x of the row, with or without its columns.
  [[gnu::always_inline]] C3 backdrop_at(std::uint32_t x, V2 uv, const BackdropRow& r) const {
    return backdrop_columns ? monitor_backdrop_at(x, r) : monitor_backdrop(uv);
  }

  // Shaded pixels from x on up to `end` stored four at a time, each lane
  // with the backdrop's and the shade's own arithmetic, while the row's
  // shades and the backdrop's texels need no other path. Returns the first
  // pixel it left to the pixel loop.
  std::uint32_t shaded_run(const SdfRow& sdf, const BackdropRow& r, std::uint32_t x, std::uint32_t end,
                           std::uint8_t* out) const;

  // Row y's half of the covered-pixel test and of the source sample.
  struct CoveredRow {
    float q, ay;
    int y0;
  };
  CoveredRow covered_row(std::uint32_t y) const;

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
  std::uint32_t covered_run(const CoveredRow& row, std::uint32_t x, std::uint32_t end, std::uint8_t* out) const;

  V2 to_card(V2 c) const {
    return {(s.cardRow1.y * c.x - s.cardRow0.y * c.y) / det, (-s.cardRow1.x * c.x + s.cardRow0.x * c.y) / det};
  }
  V2 output_to_local(V2 p) const { return to_card({p.x - W / 2 - s.cardRow0.z, p.y - H / 2 - s.cardRow1.z}); }

  float hard_extent_coverage(V2 l, Rect rect) const;

  // The authored path's four coverages of a card without rotation or shear
  // (its mask's and its outer edge's, each rounded and hard): a column's
  // term and a row's, worked out once per draw, give each pixel's coverage
  // by the very operations superellipse_coverage takes, where four calls
  // per pixel cost a card's pass a tenth to a fifth of its time. Empty:
  // worked out per pixel.
  enum CoverShape { kMaskCover, kSourceExtent, kOuterCover, kOuterExtent };
  struct CoverAxes {
    std::vector<float> column, row;  // a rounded edge's power, a hard edge's excess
    float r = 0;                     // the rounded edge's clamped radius
    bool hard = false;
  };
  CoverAxes cover_axes[4];
  void build_cover_axes();
  // superellipse_coverage's own expressions from the axes' terms at column
  // x and row y: with both terms 0 its rounded form is saturate(r / n +
  // 0.5) either way.
  [[gnu::always_inline]] float axes_cover(const CoverAxes& a, std::uint32_t x, std::uint32_t y) const {
    if (a.hard) return saturate(0.5f - std::max(a.column[x], a.row[y]));
    return saturate((1 - (a.column[x] + a.row[y])) * a.r / n + 0.5f);
  }
  // The coverage of `shape` at the pixel, by its axes when there are.
  float cover(CoverShape shape, V2 at, Rect rect, float r, std::uint32_t x, std::uint32_t y) const;

  float edge_coverage(V2 l, Rect rect, float r) const { return edge_coverage(l, rect, r, superellipse_sdf(l, rect, r, n)); }

  // d: superellipse_sdf(l, rect, r, n), known already.
  float edge_coverage(V2 l, Rect rect, float r, float d) const;

  // The same 16 x 16 samples for a card without rotation or shear: ddx and
  // ddy move along one axis each, so a sample's x depends on its column
  // alone and its y on its row alone, and each half of the distance is
  // worked out 16 times instead of 256. Every sample's distance is the
  // superellipse's, term for term; where both axes reach into the corner,
  // the root is taken only when the sum of powers is too close to 1 to
  // tell the side of the edge without it.
  float axis_edge_coverage(V2 l, Rect rect, float r) const;
  float shadow_alpha(V2 l, const Float4& row) const;
  float monitor_shadow_alpha(V2 l, const Float4& row, V2 offset, float own) const;

  // The same with the shifted distance from the separable tables.
  float monitor_shadow_alpha(const Float4& row, int shape, std::uint32_t x, const SdfRow& sdf, float own) const;

  // Output pixels beyond which nothing of the card reaches: its shadows'
  // Gaussian tails (six sigma, far below an 8-bit step) and its edge.
  float reach() const;

  C4 sample_single(V2 uv) const { return bilinear(source, uv.x, uv.y); }

  C4 sample_downscale(V2 uv) const;
  static C4 footprint_taps(const SceneTexture& t, V2 uv, V2 fp, V2 size, V2 lo, V2 hi);

  C4 sample_for_output(V2 uv) const { return single_tap ? sample_single(uv) : sample_downscale(uv); }
  // The authored path's sample of the source.
  C4 sample_authored(V2 uv, std::uint32_t x, std::uint32_t y) const {
    return s.composition.w >= 0.5f || light_tap ? sample_for_output(uv) : sample_lanczos(uv, x, y);
  }
  bool light_source() const;
  void build_clear_rows();
  bool row_is_clear(std::uint32_t y) const;
  bool backdrop_within(float texels_per_pixel) const;

  // The nine taps along one axis: uv on that axis, the texture's size, the
  // card's scale along it and the crop's start and size in UV.
  static void lanczos_taps(float uv, float size, float scale, float crop, float crop_size, float* weights,
                           float* positions);

  // One axis's nine taps as eighteen texels: each bilinear tap at uv p
  // reads texels floor(p size - 0.5) and the next, clamped to the texture.
  static float split_taps(const float* weights, const float* positions, float size, Tap* out);
  // Moves the taps of weight other than 0 to the front, in their order;
  // returns how many there are.
  static std::uint8_t used_taps_first(Tap* taps);
  void build_lanczos_tables();
  // The horizontal pass over source row `sy` into its row of `filtered`;
  // `texels` is room for the row as floats.
  void filter_row(std::uint32_t sy, std::vector<float>& texels) const;
  C4 sample_lanczos(V2 uv, std::uint32_t x, std::uint32_t y) const;
  // The separable filter's sum at column x of output row y: the row's
  // vertical taps over the horizontal pass, scaled by both axes' weights.
  [[gnu::always_inline]] C4 separable_sum(std::uint32_t x, std::uint32_t y) const {
    const Tap* t = &row_taps[std::size_t(y) * 18];
    const Tap* end = t + row_used[y];
    const float* column = filtered->data() + std::size_t(x) * 4;
    const float k = 1 / std::max(column_sums[x] * row_sums[y], 0.00001f);
#if defined(__SSE2__)
    // The four channels side by side, each with the same products in the
    // same order as one channel alone.
    __m128 sum = _mm_setzero_ps();
    for (; t != end; ++t)
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(column + std::size_t(t->index) * columns * 4), _mm_set1_ps(t->weight)));
    alignas(16) float v[4];
    _mm_store_ps(v, _mm_mul_ps(sum, _mm_set1_ps(k)));
    return {v[0], v[1], v[2], v[3]};
#else
    C4 sum;
    for (; t != end; ++t) {
      const float* h = column + std::size_t(t->index) * columns * 4;
      sum.r += h[0] * t->weight;
      sum.g += h[1] * t->weight;
      sum.b += h[2] * t->weight;
      sum.a += h[3] * t->weight;
    }
    return {sum.r * k, sum.g * k, sum.b * k, sum.a * k};
#endif
  }
  C4 lanczos_sum(const float* wx, const float* wy, const float* px, const float* py) const;
  C3 sample_background(V2 uv) const;
  C3 texture_backdrop(V2 uv) const;
  C3 canvas_gradient(V2 uv) const;
  C3 previous_at(V2 uv) const;
  C3 monitor_backdrop(V2 uv) const;
  C3 authored_backdrop(V2 uv) const;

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
                   const SdfRow& sdf) const;

  C3 housing_colour(V2 uv, V2 l, float mode) const;
  // The authored pixel's colour in linear light, before its encoding
  // (saturate(to_srgb(colour)) as the pass stores it).
  C3 authored_pixel(V2 uv, V2 l, std::uint32_t x, std::uint32_t y) const;

  // The columns of one output row that a ring or a cursor copy can touch;
  // every other pixel of the row would leave it unchanged.
  struct Span {
    std::uint32_t index, begin, end;
  };

  // Columns [begin, end) whose centres lie within `reach` of `centre` along
  // x, on a row whose centre is `dy` from it; unbounded when anything is
  // not finite, so such a pass still meets every pixel as before.
  static bool span_of(bool bounded, float centre_x, float dy, float reach, std::uint32_t width, std::uint32_t& begin,
                      std::uint32_t& end);

  // The rings in drawing order that reach row y: a ring is met only within
  // its outer radius (the loop below skips every pixel beyond it), widened
  // by a pixel against rounding.
  std::size_t ring_spans(std::uint32_t y, std::uint32_t width, Span* spans) const;

  // The cursor copies (trails, then the cursor) that reach row y: a copy
  // shows only within its rectangle, turned about its pivot, so within the
  // rectangle's farthest corner from the pivot.
  std::size_t cursor_spans(std::uint32_t y, std::uint32_t width, Span* spans) const;
  C3 ring(C3 colour, V2 p, std::size_t i) const;
  C3 cursor_copy_at(C3 colour, V2 p, std::uint32_t index) const;
  C3 cursor_copy(C3 colour, V2 p, V2 t, float opacity) const;
  void row(std::uint32_t y, std::uint8_t* out) const;};

}  // namespace vexlo::nle::export_render::scene
