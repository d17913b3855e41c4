// The pixels of a layer that lie beyond the card's reach: an overlay
// covering a small part of the frame leaves every other pixel as the
// previous frame holds it, after the transfers each pixel takes, and a
// scaled recording card, the frame's first layer, leaves them its colour.
// Working out each such pixel's distance to the card cost an image overlay
// most of its pass, and a card scaled to 60 % on a colour half of its own.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "layer_kernel.h"

namespace vexlo::nle::export_render::scene {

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
  // Only a previous frame the pass reads as its backdrop has texels to
  // take; under the first layer every beyond pixel takes the backdrop's
  // formula.
  const bool over_previous = s.renderPolicy.z >= 0.5f;
  const auto texel = [](float uv, std::uint32_t size) {
    int first;
    float weight;
    bilinear_axis(saturate(uv), size, first, weight);
    return weight == 0 ? std::clamp(first, 0, int(size) - 1) : -1;
  };
  beyond_columns.resize(width);
  beyond_texel_x.assign(width, -1);
  for (std::size_t x = 0; x < width; ++x) {
    const float lx = output_to_local({x + 0.5f, 0.5f}).x;
    beyond_columns[x] = std::isfinite(lx) && outside(lx, x0, x1, margin);
    if (over_previous) beyond_texel_x[x] = texel((x + 0.5f) / W, previous->width);
  }
  beyond_rows.resize(height);
  beyond_texel_y.assign(height, -1);
  for (std::size_t y = 0; y < height; ++y) {
    const float ly = output_to_local({0.5f, y + 0.5f}).y;
    beyond_rows[y] = std::isfinite(ly) && outside(ly, y0, y1, margin);
    if (over_previous) beyond_texel_y[y] = texel((y + 0.5f) / H, previous->height);
  }
  if (!over_previous && !ordered) build_flat_backdrop();
}

// The authored backdrop without a texture is one colour when its gradient
// has no share or runs between equal colours: lerp(a, b, t) is then a
// exactly, whatever t, for finite colours.
bool LayerKernel::backdrop_is_flat() const {
  const bool finite = std::isfinite(s.background.x + s.background.y + s.background.z) &&
                      std::isfinite(s.backgroundEnd.x + s.backgroundEnd.y + s.backgroundEnd.z);
  const bool same = s.background.x == s.backgroundEnd.x && s.background.y == s.backgroundEnd.y &&
                    s.background.z == s.backgroundEnd.z;
  return s.renderPolicy.z < 0.5f && finite && !(saturate(s.composition.x) > 0) &&
         (same || saturate(s.composition.z) == 0);
}

void LayerKernel::build_flat_backdrop() {
  if (!backdrop_is_flat()) return;
  store(beyond_pixel, saturate(saturate(to_srgb(to_linear(authored_backdrop({0.5f, 0.5f}))))));
  beyond_flat = true;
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
    if (beyond_flat) {
      std::memcpy(d, beyond_pixel, 4);
      continue;
    }
    const V2 uv{(x + 0.5f) / W, (y + 0.5f) / H};
    if (ordered) {
      store(d, saturate(backdrop_at(x, uv, backdrop)));
    } else if (shown_backdrop != nullptr) {
      const C3 c = authored_backdrop_at(uv, x, y);
      d[0] = shown_byte(*shown_backdrop, c.b), d[1] = shown_byte(*shown_backdrop, c.g);
      d[2] = shown_byte(*shown_backdrop, c.r), d[3] = 255;
    } else {
      store(d, saturate(saturate(to_srgb(to_linear(authored_backdrop(uv))))));
    }
  }
  return x;
}

}  // namespace vexlo::nle::export_render::scene

namespace vexlo::nle::export_render {

void set_skip_beyond_reach(bool skip) { scene::skip_beyond.store(skip, std::memory_order_relaxed); }

}  // namespace vexlo::nle::export_render
