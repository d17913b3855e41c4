#include "filter_kernels.h"

#include <algorithm>
#include <cmath>

#include "row_bands.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace vexlo::nle::export_render {

using vexlo::nle::export_plan::ColorAdjustment;
using vexlo::nle::export_plan::SourceFilter;

namespace {

// Four floats a pixel in the picture's own channel order (blue, green, red,
// alpha), rows of `width`.
struct Plane {
  int width = 0, height = 0;
  std::vector<float> v;
  float* at(int x, int y) { return &v[(std::size_t(y) * width + x) * 4]; }
  const float* at(int x, int y) const { return &v[(std::size_t(y) * width + x) * 4]; }
};

float quantise(float v) { return std::floor(255 * v + 0.0001f) / 255; }

struct PixelRect {
  int x0, y0, x1, y1;
  bool inside(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

PixelRect pixel_rect(const SourceFilter& f, int w, int h) {
  const auto lo = [](double v, int size) { return int(std::min(std::floor(v * size), double(size - 1))); };
  const auto hi = [](double v, int size) { return int(std::min(std::ceil(v * size), double(size))); };
  return {lo(f.x, w), lo(f.y, h), hi(f.x + f.width, w), hi(f.y + f.height, h)};
}

// How far a Gaussian pass of `sigma` reads on either side of a pixel.
int gaussian_reach(float sigma) { return int(std::ceil(3 * sigma)); }

// The pixels of `in` inside [x0, x1) × [y0, y1).
Plane crop(const Plane& in, int x0, int y0, int x1, int y1) {
  Plane out{x1 - x0, y1 - y0, std::vector<float>(std::size_t(x1 - x0) * (y1 - y0) * 4)};
  for (int y = y0; y < y1; ++y) std::copy(in.at(x0, y), in.at(x1, y), out.at(0, y - y0));
  return out;
}

// A blurred region: the Gaussian of the region and of as much around it as
// the passes read, which is the whole picture's Gaussian within the region
// (the same taps in the same order; a pass clamps at the picture's edge,
// which is then the cut's edge too), at a fraction of the whole's cost. The
// vertical pass reads the horizontal one's columns of the region alone, and
// only its own rows of the region are kept: neither pass sums the others.
void blur_region(Plane& current, const PixelRect& rect, float sigma) {
  if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) return;
  const int r = gaussian_reach(sigma);
  const int x0 = std::max(0, rect.x0 - r), y0 = std::max(0, rect.y0 - r);
  const Plane around = crop(current, x0, y0, std::min(current.width, rect.x1 + r), std::min(current.height, rect.y1 + r));
  const Plane across{rect.x1 - rect.x0, around.height,
                     gaussian_window(around.v, 4, around.width, around.height, sigma, false, rect.x0 - x0, rect.x1 - x0)};
  const Plane blurred{across.width, rect.y1 - rect.y0,
                      gaussian_window(across.v, 4, across.width, across.height, sigma, true, rect.y0 - y0, rect.y1 - y0)};
  for_each_row(rect.y1 - rect.y0, [&](int row) {
    const int y = rect.y0 + row;
    for (int x = rect.x0; x < rect.x1; ++x) {
      const float* b = blurred.at(x - rect.x0, row);
      float* o = current.at(x, y);
      for (int k = 0; k < 4; ++k) o[k] = std::floor(255 * b[k] + 0.5f) / 255;
    }
  });
}

// Block averages inside the rectangle along one direction; the vertical
// pass rounds to 8 bits.
Plane blocks(const Plane& in, const PixelRect& rect, int block, bool vertical) {
  block = std::max(block, 1);
  Plane out = in;
  for_each_row(in.height, [&](int y) {
    for (int x = 0; x < in.width; ++x) {
      if (!rect.inside(x, y)) continue;
      const int start = vertical ? rect.y0 : rect.x0, end = vertical ? rect.y1 : rect.x1, c = vertical ? y : x;
      const int first = start + ((c - start) / block) * block, last = std::min(end, first + block);
      float sum[4] = {0, 0, 0, 0};
      for (int i = first; i < last; ++i) {
        const float* p = vertical ? in.at(x, i) : in.at(i, y);
        for (int k = 0; k < 4; ++k) sum[k] += p[k];
      }
      float* o = out.at(x, y);
      for (int k = 0; k < 4; ++k) o[k] = vertical ? quantise(sum[k] / float(last - first)) : sum[k] / float(last - first);
    }
  });
  return out;
}

// `acc[i] += row[i] * w`, four at a time where the processor can: each
// lane rounds its product and its sum as the plain loop does.
void add_row(float* __restrict acc, const float* __restrict row, std::size_t n, float w) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 weight = _mm_set1_ps(w);
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(_mm_loadu_ps(row + i), weight)));
#endif
  for (; i < n; ++i) acc[i] += row[i] * w;
}

// `acc[x - first] += row[clamp(x + shift)] * w` for the pixels x in
// [first, end) of a row of `width` pixels of `channels` floats: those whose
// source lies inside the row as one straight run, those before and after
// from the row's first and last pixel.
void add_shifted(float* __restrict acc, const float* __restrict row, int width, int channels, int shift, float w,
                 int first, int end) {
  const int before = std::clamp(-shift, first, end), after = std::max(before, std::clamp(width - shift, first, end));
  const std::size_t c = std::size_t(channels);
  for (int x = first; x < before; ++x)
    for (std::size_t k = 0; k < c; ++k) acc[(x - first) * c + k] += row[k] * w;
  if (after > before)
    add_row(acc + (before - first) * c, row + (before + shift) * std::ptrdiff_t(c), (after - before) * c, w);
  const float* last = row + (width - 1) * c;
  for (int x = after; x < end; ++x)
    for (std::size_t k = 0; k < c; ++k) acc[(x - first) * c + k] += last[k] * w;
}

// The rows of `in` marked in `rows` as floats, each of `width` pixels.
void to_floats(const std::vector<std::uint8_t>& in, std::vector<float>& out, const std::vector<std::uint8_t>& rows,
               int width) {
  const std::size_t run = std::size_t(width) * 4;
  for_each_row(int(rows.size()), [&](int y) {
    if (!rows[std::size_t(y)]) return;
    for (std::size_t i = std::size_t(y) * run; i < std::size_t(y + 1) * run; ++i) out[i] = kByteFloats[in[i]];
  });
}

// Pixels a row's pass at the end holds as floats at a time.
constexpr std::size_t kRowChunk = 256;

// How large a filter's blur or blocks are on this picture, in its pixels.
double filter_size(const SourceFilter& f, int w, int h) { return std::max(f.amount * std::min(w, h) / 1080.0, 1.0); }

// The colour adjustment of `count` pixels of four floats, written as bytes.
// A colour channel is quantised to n / 255 with n = floor(255 v + 0.0001)
// in 0..255, and that value times 255, rounded, is n again for every n, so
// n is the byte, without the division and the product back. The floor of
// that sum, never below 0.0001, is its whole part. Alpha is untouched, and
// written as every unadjusted channel is.
void adjust_to_bytes(const float* pixels, std::size_t count, const ColorAdjustment& adjustment,
                     std::uint8_t* out) {
  const auto y = float(adjustment.brightness), z = float(adjustment.contrast), s = float(adjustment.saturation);
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at once, a channel to a register: each lane the same
  // operations in the same order. The clamp's minimum and maximum differ
  // from it only for a negative zero, which the sum after makes 0.0001
  // either way, and for a NaN, which both end as byte 0.
  const __m128 vy = _mm_set1_ps(y), vz = _mm_set1_ps(z), vs = _mm_set1_ps(s), half = _mm_set1_ps(0.5f);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), full = _mm_set1_ps(255.0f), lift = _mm_set1_ps(0.0001f);
  const auto channel = [&](__m128 v, __m128 l) {
    __m128 t = _mm_add_ps(l, _mm_mul_ps(_mm_sub_ps(v, l), vs));
    t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(t, half), vz), half), vy);
    t = _mm_min_ps(_mm_max_ps(t, zero), one);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(full, t), lift));
  };
  for (; i + 4 <= count; i += 4) {
    __m128 b = _mm_loadu_ps(pixels + i * 4), g = _mm_loadu_ps(pixels + i * 4 + 4);
    __m128 r = _mm_loadu_ps(pixels + i * 4 + 8), a = _mm_loadu_ps(pixels + i * 4 + 12);
    _MM_TRANSPOSE4_PS(b, g, r, a);
    const __m128 l = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, _mm_set1_ps(0.2126f)), _mm_mul_ps(g, _mm_set1_ps(0.7152f))),
                                _mm_mul_ps(b, _mm_set1_ps(0.0722f)));
    // Alpha as round_to_byte rounds it: the whole part, one more where the
    // fraction reaches a half.
    const __m128 av = _mm_mul_ps(_mm_min_ps(_mm_max_ps(a, zero), one), full);
    const __m128i whole = _mm_cvttps_epi32(av);
    const __m128i alpha =
        _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(_mm_sub_ps(av, _mm_cvtepi32_ps(whole)), half)));
    const __m128i pixel = _mm_or_si128(_mm_or_si128(channel(b, l), _mm_slli_epi32(channel(g, l), 8)),
                                       _mm_or_si128(_mm_slli_epi32(channel(r, l), 16), _mm_slli_epi32(alpha, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), pixel);
  }
#endif
  for (; i < count; ++i) {
    const float* p = pixels + i * 4;
    std::uint8_t* o = out + i * 4;
    const float l = p[2] * 0.2126f + p[1] * 0.7152f + p[0] * 0.0722f;
    for (int k = 0; k < 3; ++k)
      o[k] = std::uint8_t(int(255 * std::clamp((l + (p[k] - l) * s - 0.5f) * z + 0.5f + y, 0.0f, 1.0f) + 0.0001f));
    o[3] = round_to_byte(std::clamp(p[3], 0.0f, 1.0f) * 255);
  }
}

}  // namespace

// Each output row gathers its taps one at a time over the whole row, in the
// taps' order, so every pixel's sum is the same sequence of products and
// additions as a pixel-by-pixel loop would make, while the row's pixels are
// added side by side.
std::vector<float> gaussian_window(const std::vector<float>& in, int channels, int width, int height, float sigma,
                                   bool vertical, int first, int end) {
  const int r = gaussian_reach(sigma);
  std::vector<float> weights(std::size_t(2 * r + 1));
  float total = 0;
  for (int j = -r; j <= r; ++j) total += weights[std::size_t(j + r)] = std::exp(-float(j * j) / (2 * sigma * sigma));
  const int rows = vertical ? end - first : height;
  const std::size_t stride = std::size_t(width) * channels, kept = vertical ? stride : std::size_t(end - first) * channels;
  std::vector<float> out(kept * std::size_t(rows));
  for_each_row(rows, [&](int row) {
    const int y = vertical ? first + row : row;
    float* o = &out[std::size_t(row) * kept];
    std::fill(o, o + kept, 0.0f);
    for (int j = -r; j <= r; ++j) {
      const float w = weights[std::size_t(j + r)];
      if (vertical)
        add_row(o, &in[std::size_t(std::clamp(y + j, 0, height - 1)) * stride], stride, w);
      else
        add_shifted(o, &in[std::size_t(y) * stride], width, channels, j, w, first, end);
    }
    for (std::size_t i = 0; i < kept; ++i) o[i] /= total;
  });
  return out;
}

std::vector<float> gaussian_pass(const std::vector<float>& in, int channels, int width, int height, float sigma,
                                 bool vertical) {
  return gaussian_window(in, channels, width, height, sigma, vertical, 0, vertical ? height : width);
}

BgraFrame apply_source_filters(const BgraFrame& source, const std::vector<SourceFilter>& filters,
                               const std::optional<ColorAdjustment>& adjustment) {
  if (filters.empty() && !adjustment) return source;
  const int w = int(source.width), h = int(source.height);
  // Only the rows a filter reads or writes are taken as floats first; every
  // other row goes from its bytes to its adjusted bytes in the one pass at
  // the end, with the same arithmetic.
  std::vector<std::uint8_t> filtered_rows(std::size_t(std::max(h, 0)), 0);
  Plane current{w, h, std::vector<float>(filters.empty() ? 0 : source.pixels.size())};
  for (const SourceFilter& f : filters) {
    const PixelRect rect = pixel_rect(f, w, h);
    const int reach = f.mode == "blur" ? gaussian_reach(float(filter_size(f, w, h))) : 0;
    for (int y = std::max(0, rect.y0 - reach); y < std::min(h, rect.y1 + reach); ++y) filtered_rows[std::size_t(y)] = 1;
  }
  if (!filters.empty()) to_floats(source.pixels, current.v, filtered_rows, w);
  for (const SourceFilter& f : filters) {
    const PixelRect rect = pixel_rect(f, w, h);
    const double m = filter_size(f, w, h);
    if (f.mode == "blur") {
      blur_region(current, rect, float(m));
    } else {
      const int block = int(std::lround(m));
      current = blocks(blocks(current, rect, block, false), rect, block, true);
    }
  }
  BgraFrame out{source.width, source.height, std::vector<std::uint8_t>(source.pixels.size())};
  for_each_row(h, [&](int y) {
    const std::size_t first = std::size_t(y) * std::size_t(w) * 4, count = std::size_t(w) * 4;
    float row[4 * kRowChunk];
    // Chunks of the row: its floats as the plane holds them (or as its bytes
    // read), adjusted, rounded to bytes.
    for (std::size_t at = 0; at < count; at += 4 * kRowChunk) {
      const std::size_t n = std::min(count - at, std::size_t(4 * kRowChunk));
      if (filtered_rows[std::size_t(y)]) std::copy_n(&current.v[first + at], n, row);
      else
        for (std::size_t i = 0; i < n; ++i) row[i] = kByteFloats[source.pixels[first + at + i]];
      if (adjustment) {
        adjust_to_bytes(row, n / 4, *adjustment, &out.pixels[first + at]);
        continue;
      }
      for (std::size_t i = 0; i < n; ++i) out.pixels[first + at + i] = round_to_byte(std::clamp(row[i], 0.0f, 1.0f) * 255);
    }
  });
  return out;
}

}  // namespace vexlo::nle::export_render
