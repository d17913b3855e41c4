// The layer pass: each output row of the card over its backdrop, with the
// covered stretches of a preview-matched card stored four channels at a
// time. Every formula works on one output pixel at its centre, the way a
// full-frame pixel shader does, so the card's edges, shadows and housing
// land where the preview draws them.
#include "layer_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "row_bands.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexlo::nle::export_render::scene {

std::uint32_t LayerKernel::covered_run(const CoveredRow& row, std::uint32_t x, std::uint32_t end,
                                       std::uint8_t* out) const {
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

std::uint32_t LayerKernel::authored_run(std::uint32_t y, std::uint32_t x, std::uint32_t end, std::uint8_t* out) const {
  // The tables hold the output's rows; a taller target's others take the formula.
  if (y >= rows || y >= cover_axes[kMaskCover].row.size()) return x;
  const CoverAxes &mask = cover_axes[kMaskCover], &extent = cover_axes[kSourceExtent];
  const CoverAxes &outer_cover = cover_axes[kOuterCover], &outer_extent = cover_axes[kOuterExtent];
#if defined(__SSE2__)
  // separable_sum's taps of the row, their filtered rows and weights found
  // once for the stretch: the same products and sums in the same order.
  const Tap* taps = &row_taps[std::size_t(y) * 18];
  const int used = row_used[y];
  const float* tap_rows[18];
  __m128 tap_weights[18];
  for (int i = 0; i < used; ++i) {
    tap_rows[i] = filtered->data() + std::size_t(taps[i].index) * columns * 4;
    tap_weights[i] = _mm_set1_ps(taps[i].weight);
  }
  const float row_sum = row_sums[y];
#endif
  for (; x < end; ++x) {
    if (!(axes_cover(mask, x, y) * axes_cover(extent, x, y) >= 1)) break;
    if (!(axes_cover(outer_cover, x, y) * axes_cover(outer_extent, x, y) >= 1)) break;
#if defined(__SSE2__)
    const float k = 1 / std::max(column_sums[x] * row_sum, 0.00001f);
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < used; ++i)
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(tap_rows[i] + std::size_t(x) * 4), tap_weights[i]));
    alignas(16) float v[4];
    _mm_store_ps(v, _mm_mul_ps(sum, _mm_set1_ps(k)));
    const C4 src = unpremultiply({v[0], v[1], v[2], v[3]});
#else
    const C4 src = unpremultiply(separable_sum(x, y));
#endif
    if (!(src.a >= 1)) break;
    std::uint8_t* d = out + std::size_t(x) * 4;
    d[0] = shown_byte(*shown, src.b);
    d[1] = shown_byte(*shown, src.g);
    d[2] = shown_byte(*shown, src.r);
    d[3] = 255;
  }
  return x;
}

void LayerKernel::row(std::uint32_t y, std::uint8_t* out) const {
  const auto width = static_cast<std::uint32_t>(std::max(std::lround(W), 1L));
  // Every trail copy and the cursor itself.
  Span rings[kSceneClickRows], copies[std::tuple_size_v<decltype(SceneConstants::cursorTrail)> + 1];
  const std::size_t ring_count = ring_spans(y, width, rings), copy_count = cursor_spans(y, width, copies);
  if (ring_count == 0 && copy_count == 0 && row_is_clear(y)) {
    std::memcpy(out, previous->bgra + std::size_t(y) * width * 4, std::size_t(width) * 4);
    return;
  }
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
    if (!beyond_columns.empty() && (x < marked_begin || x >= marked_end)) {
      const std::uint32_t next = beyond_run(y, backdrop, x, x < marked_begin ? marked_begin : width, out);
      if (next != x) {
        x = next - 1;
        continue;
      }
    }
    // A shaded pixel lies off the card, where no covered run starts.
    const Shade shade = separable_sdf ? shade_at(x, sdf) : Shade{};
    if (shade.kind != kNoShade && (x < marked_begin || x >= marked_end)) {
      const std::uint32_t next = shaded_run(sdf, backdrop, x, x < marked_begin ? marked_begin : width, out);
      if (next != x) {
        x = next - 1;
        continue;
      }
    }
    if (shade.kind == kNoShade && covered_columns && (x < marked_begin || x >= marked_end)) {
      const std::uint32_t next = covered_run(covered, x, x < marked_begin ? marked_begin : width, out);
      if (next != x) {
        x = next - 1;
        continue;
      }
    }
    if (authored_runs && (x < marked_begin || x >= marked_end)) {
      const std::uint32_t next = authored_run(y, x, x < marked_begin ? marked_begin : width, out);
      if (next != x) {
        x = next - 1;
        continue;
      }
    }
    const V2 p{x + 0.5f, y + 0.5f};
    C3 colour;
    if (shade.kind != kNoShade) {
      colour = backdrop_at(x, {p.x / W, p.y / H}, backdrop);
      if (shade.kind == kShaded || shade.kind == kHoused) colour = lerp(colour, C3{0, 0, 0}, shade.amount);
      if (shade.kind == kHoused) colour = lerp(colour, rgb(s.glassTint), housed_share);
    } else if (!covered_columns || !covered_pixel(covered, x, colour)) {
      const V2 uv{p.x / W, p.y / H};
      const V2 l = output_to_local(p);
      if (ordered) {
        colour = ordered_pixel(p, uv, l, x, covered, backdrop, sdf);
      } else {
        const C3 linear = authored_pixel(uv, l, x, y);
        if (encoded != nullptr && (x < marked_begin || x >= marked_end)) {
          // No ring or cursor copy changes it: its bytes straight away.
          std::uint8_t* d = out + std::size_t(x) * 4;
          d[0] = encoded_byte(*encoded, linear.b);
          d[1] = encoded_byte(*encoded, linear.g);
          d[2] = encoded_byte(*encoded, linear.r);
          d[3] = 255;
          continue;
        }
        colour = saturate(to_srgb(linear));
      }
    }
    for (std::size_t i = 0; i < ring_count; ++i)
      if (x >= rings[i].begin && x < rings[i].end) colour = ring(colour, p, rings[i].index);
    for (std::size_t i = 0; i < copy_count; ++i)
      if (x >= copies[i].begin && x < copies[i].end) colour = cursor_copy_at(colour, p, copies[i].index);
    store(out + std::size_t(x) * 4, saturate(colour));
  }
}

}  // namespace vexlo::nle::export_render::scene

namespace vexlo::nle::export_render {

using namespace scene;

void draw_layer_pass(const SceneConstants& scene, const SceneTexture& source, const SceneTexture* background,
                     const SceneTexture* cursor, const SceneTexture* previous, BgraFrame& target) {
  // The horizontal Lanczos pass of one draw; kept between draws on this
  // thread so a frame does not allocate it again.
  thread_local std::vector<float> filtered;
  const LayerKernel kernel(scene, source, background, cursor, previous, &filtered);
  for_each_row(target.height, [&](std::uint32_t y) { kernel.row(y, &target.pixels[std::size_t(y) * target.width * 4]); });
}

}  // namespace vexlo::nle::export_render
