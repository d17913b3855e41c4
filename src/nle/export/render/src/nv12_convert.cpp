/*
 * Converts a packed BGRA frame to NV12 in BT.709 limited range with integer arithmetic. Work is
 * split by chroma row, each taking its one or two luma rows along, so parallel tasks write
 * separate bytes and need no lock. Interior chroma columns go through a direct loop, and a
 * clamping loop fills in the edges.
 */
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

#include "h264_file_writer.h"

namespace vexlo::nle::export_render {

namespace {

// BT.709 limited range in 8-bit fixed point: luma 219/255 and chroma 224/255
// of the full-range weights, each row of chroma weights summing to zero so
// greys land on 128 exactly.
constexpr int kYr = 47, kYg = 157, kYb = 16;
constexpr int kUr = -26, kUg = -86, kUb = 112;
constexpr int kVr = 112, kVg = -102, kVb = -10;

// Needs a frame of at least one pixel each way, since the unsigned width - 1 would wrap at 0.
const std::uint8_t* pixel(const BgraFrame& f, std::uint32_t x, std::uint32_t y) {
  x = std::min(x, f.width - 1);
  y = std::min(y, f.height - 1);
  return &f.pixels[(std::size_t(y) * f.width + x) * 4];
}

// White gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235; black gives 16.
void luma_row(const BgraFrame& f, std::uint32_t y, std::uint8_t* out) {
  const std::uint8_t* p = &f.pixels[std::size_t(y) * f.width * 4];
  for (std::uint32_t x = 0; x < f.width; ++x, p += 4)
    out[x] = static_cast<std::uint8_t>(((kYr * p[2] + kYg * p[1] + kYb * p[0] + 128) >> 8) + 16);
}

// Left-sited: a [1 2 1] filter about each even column, two rows averaged
// (weights summing to 8).
void chroma_row(const BgraFrame& f, std::uint32_t cy, std::uint8_t* out) {
  const std::uint32_t y = cy * 2;
  const std::uint32_t chroma_width = (f.width + 1) / 2;
  // Away from the edges no position needs clamping.
  if (y + 1 < f.height && f.width >= 4) {
    const std::uint8_t* a = &f.pixels[std::size_t(y) * f.width * 4];
    const std::uint8_t* b = a + std::size_t(f.width) * 4;
    // At width 8 this covers chroma columns 1 and 2 of 0 to 3.
    for (std::uint32_t cx = 1; cx + 1 < chroma_width && cx * 2 + 1 < f.width; ++cx) {
      const std::size_t l = (cx * 2 - 1) * 4, m = l + 4, r = m + 4;
      const int rr = a[l + 2] + 2 * a[m + 2] + a[r + 2] + b[l + 2] + 2 * b[m + 2] + b[r + 2];
      const int gg = a[l + 1] + 2 * a[m + 1] + a[r + 1] + b[l + 1] + 2 * b[m + 1] + b[r + 1];
      const int bb = a[l] + 2 * a[m] + a[r] + b[l] + 2 * b[m] + b[r];
      // Filter weight 8 times 256 is 2048, hence the shift by 11 and 1024 for rounding. Pure blue
      // has bb = 2040 and gives 112 + 128 = 240.
      out[cx * 2] = static_cast<std::uint8_t>(((kUr * rr + kUg * gg + kUb * bb + 1024) >> 11) + 128);
      out[cx * 2 + 1] = static_cast<std::uint8_t>(((kVr * rr + kVg * gg + kVb * bb + 1024) >> 11) + 128);
    }
  }
  for (std::uint32_t cx = 0; cx < chroma_width; ++cx) {
    // Must match the conditions of the loop above, or a column could be left unwritten.
    const bool interior = y + 1 < f.height && f.width >= 4 && cx >= 1 && cx + 1 < chroma_width && cx * 2 + 1 < f.width;
    if (interior) continue;
    // x is unsigned, so x - 1 at column 0 would wrap and then clamp to the right edge.
    const std::uint32_t x = cx * 2, left = x == 0 ? 0 : x - 1;
    int r = 0, g = 0, b = 0;
    // On the last row of an odd height, y + 1 clamps back to y, which keeps the weights at 8.
    for (std::uint32_t row : {y, y + 1})
      for (auto [col, weight] : {std::pair{left, 1}, {x, 2}, {x + 1, 1}}) {
        const std::uint8_t* p = pixel(f, col, row);
        r += p[2] * weight;
        g += p[1] * weight;
        b += p[0] * weight;
      }
    out[cx * 2] = static_cast<std::uint8_t>(((kUr * r + kUg * g + kUb * b + 1024) >> 11) + 128);
    out[cx * 2 + 1] = static_cast<std::uint8_t>(((kVr * r + kVg * g + kVb * b + 1024) >> 11) + 128);
  }
}

}  // namespace

void bgra_to_nv12(const BgraFrame& f, std::uint8_t* y_plane, int y_stride, std::uint8_t* uv_plane, int uv_stride) {
  const std::uint32_t chroma_rows = (f.height + 1) / 2;
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, chroma_rows), [&](const tbb::blocked_range<std::uint32_t>& rows) {
    for (std::uint32_t cy = rows.begin(); cy != rows.end(); ++cy) {
      for (std::uint32_t y = cy * 2; y < std::min(cy * 2 + 2, f.height); ++y)
        luma_row(f, y, y_plane + std::size_t(y) * y_stride);
      chroma_row(f, cy, uv_plane + std::size_t(cy) * uv_stride);
    }
  });
}

}  // namespace vexlo::nle::export_render
