// The pixels of a layer drawn over the previous frame that lie beyond the
// card's reach: an overlay covering a small part of the frame leaves every
// other pixel as the previous frame holds it, after the transfers each
// pixel takes. Working out each such pixel's distance to the card cost an
// image overlay most of its pass.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "layer_kernel.h"

namespace vexlo::nle::scene {

namespace {

std::atomic<bool> skip_beyond{true};

// A backdrop byte as the pixel's formula leaves it beyond the card's
// reach: read as the bilinear sample reads it, in the authored path to
// linear light and back, stored.
std::array<std::uint8_t, 256> backdrop_bytes_of(bool through_linear) {
  std::array<std::uint8_t, 256> out{};
  for (int v = 0; v < 256; ++v) {
    const float read = float(v) * (1.0f / 255.0f);
    const C3 c = through_linear ? saturate(to_srgb(to_linear(C3{read, read, read}))) : C3{read, read, read};
    std::uint8_t stored[4];
    store(stored, saturate(c));
    out[std::size_t(v)] = stored[0];
  }
  return out;
}

const std::array<std::uint8_t, 256>& backdrop_bytes(bool ordered) {
  static const std::array<std::uint8_t, 256> authored = backdrop_bytes_of(true), monitor = backdrop_bytes_of(false);
  return ordered ? monitor : authored;
}

// Whether `v` lies farther than `margin` outside [lo, hi].
bool outside(float v, float lo, float hi, float margin) { return v < lo - margin || v > hi + margin; }

}  // namespace

void LayerKernel::build_beyond_tables() {
  if (!skip_beyond.load(std::memory_order_relaxed)) return;
  const auto width = static_cast<std::size_t>(std::max(std::lround(W), 1L));
  const auto height = static_cast<std::size_t>(std::max(std::lround(H), 1L));
  // Every rectangle the pixel's formula measures: beyond all of them by the
  // reach (in output pixels, so over the card's scale in its own), no
  // coverage reaches the pixel and its distance to the outer edge is past
  // the reach. A superellipse's distance is at least the distance to its
  // rectangle along either axis, for any exponent above 0.
  const Rect rects[] = {outer_rect, authored_outer, mask_rect, source_rect};
  float x0 = rects[0].x, y0 = rects[0].y, x1 = rects[0].x + rects[0].w, y1 = rects[0].y + rects[0].h;
  for (const Rect& r : rects) {
    x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + std::max(r.w, 1.0f)), y1 = std::max(y1, r.y + std::max(r.h, 1.0f));
  }
  const float margin = (far_reach + 2) / scale + 2 + 1e-4f * std::max({std::abs(x0), std::abs(x1), std::abs(y0), std::abs(y1)});
  if (!(n > 0) || !std::isfinite(margin) || !std::isfinite(x0 + x1 + y0 + y1) || !std::isfinite(W) || !std::isfinite(H))
    return;
  beyond_columns.resize(width);
  beyond_texel_x.resize(width);
  for (std::size_t x = 0; x < width; ++x) {
    const float lx = output_to_local({x + 0.5f, 0.5f}).x;
    beyond_columns[x] = std::isfinite(lx) && outside(lx, x0, x1, margin);
    int first;
    float weight;
    bilinear_axis(saturate((x + 0.5f) / W), previous->width, first, weight);
    beyond_texel_x[x] = weight == 0 ? std::clamp(first, 0, int(previous->width) - 1) : -1;
  }
  beyond_rows.resize(height);
  beyond_texel_y.resize(height);
  for (std::size_t y = 0; y < height; ++y) {
    const float ly = output_to_local({0.5f, y + 0.5f}).y;
    beyond_rows[y] = std::isfinite(ly) && outside(ly, y0, y1, margin);
    int first;
    float weight;
    bilinear_axis(saturate((y + 0.5f) / H), previous->height, first, weight);
    beyond_texel_y[y] = weight == 0 ? std::clamp(first, 0, int(previous->height) - 1) : -1;
  }
}

std::uint32_t LayerKernel::beyond_run(std::uint32_t y, const BackdropRow& backdrop, std::uint32_t x, std::uint32_t end,
                                      std::uint8_t* out) const {
  const bool row_beyond = beyond_rows[y] != 0;
  const int ty = beyond_texel_y[y];
  const std::array<std::uint8_t, 256>& bytes = backdrop_bytes(ordered);
  const std::uint8_t* texels = ty >= 0 ? previous->bgra + std::size_t(ty) * previous->width * 4 : nullptr;
  for (; x < end && (row_beyond || beyond_columns[x]); ++x) {
    std::uint8_t* d = out + std::size_t(x) * 4;
    if (texels != nullptr && beyond_texel_x[x] >= 0) {
      const std::uint8_t* t = texels + std::size_t(beyond_texel_x[x]) * 4;
      d[0] = bytes[t[0]], d[1] = bytes[t[1]], d[2] = bytes[t[2]], d[3] = 255;
      continue;
    }
    const V2 uv{(x + 0.5f) / W, (y + 0.5f) / H};
    if (ordered) store(d, saturate(backdrop_at(x, uv, backdrop)));
    else store(d, saturate(saturate(to_srgb(to_linear(authored_backdrop(uv))))));
  }
  return x;
}

}  // namespace vexlo::nle::scene

namespace vexlo::nle {

void set_skip_beyond_reach(bool skip) { scene::skip_beyond.store(skip, std::memory_order_relaxed); }

}  // namespace vexlo::nle
