#pragma once
// The compositor's pixel kernels on the CPU. Each pass writes every pixel of
// its target from 8-bit BGRA inputs sampled bilinearly with clamped edges,
// and quantises to 8 bits as an unsigned-normalised target does
// (round(v * 255)). Rows are split into bands across threads.

#include <cmath>
#include <cstdint>

#include "frame_scene.h"
#include "vexlo/nle/export/render/frame_compositor.h"

namespace vexlo::nle::export_render {

struct SceneTexture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::uint8_t* bgra = nullptr;  // rows of width pixels, no padding
  // The size of the picture the texture stands for, where it is a lighter
  // copy of fewer texels (the preview's scrubbing pictures); 0: its own.
  std::uint32_t authored_width = 0;
  std::uint32_t authored_height = 0;
};

inline SceneTexture texture_of(const BgraFrame& frame) { return {frame.width, frame.height, frame.pixels.data()}; }

// A layer over its backdrop: the card with its mask, shadows and housing,
// the source with opacity and blend mode, then click rings and the cursor.
// `previous` is read when renderPolicy.z asks for it; `target` must not be
// one of the inputs.
void draw_layer_pass(const SceneConstants& scene, const SceneTexture& source, const SceneTexture* background,
                     const SceneTexture* cursor, const SceneTexture* previous, BgraFrame& target);

// Whether a layer pass leaves the pixels beyond its card's reach to its
// backdrop (the previous frame's bytes, the first layer's colour) instead
// of the card's formula, which gives them the same bytes (on unless set
// off). Off, every
// pixel takes the formula: for a bench or a test to set the two side by
// side. Read when a pass starts.
void set_skip_beyond_reach(bool skip);

// Whether the authored path stores the fully covered pixels of an opaque
// card a stretch of a row at a time, with the transfers' bytes from their
// tables, instead of one pixel's whole formula after another; the same
// bytes either way (on unless set off). Off: for a bench or a test to set
// the two side by side. Read when a pass starts.
void set_authored_covered_runs(bool on);

// The authored linear gradient (background to backgroundEnd at composition.y)
// over the whole target, as the editor's preview draws it.
void draw_gradient_pass(const SceneConstants& scene, BgraFrame& target);

// One direction of the separable background blur.
struct StaticBlurPass {
  Float4 outputSizeSigma;  // width, height, sigma, read through cropUv
  Float4 cropUv;
  Float4 direction;        // UV step x, y, edge padding in pixels, padded edge
};
void draw_static_blur_pass(const StaticBlurPass& pass, const SceneTexture& source, BgraFrame& target);

// Both directions: the source's crop stretched over width x height and
// blurred with `sigma` (capped at 32, padding from the uncapped value).
BgraFrame blur_static_background(const SceneTexture& source, const Float4& crop, std::uint32_t width,
                                 std::uint32_t height, float sigma, bool padded_edge);

// A caption raster (premultiplied) over the frame, in place: each output
// pixel maps back through the offset (cursorStyle.w, cursorStyle.z) and the
// scale cursorStyle.y about cursorPivot.xy into sourceRect; inside it the
// raster lies over the frame with opacity cursorStyle.x, outside it the
// frame stays as it is.
void draw_caption_pass(const SceneConstants& scene, const SceneTexture& caption, BgraFrame& frame);

// The sRGB transfer functions the kernels use, tabled: exact at the ends
// and outside [0, 1], interpolated within. Both transfers are sampled over
// [0, 1] finely enough that linear interpolation stays within a few
// thousandths of an 8-bit step; the encoding's steep start is tabled on a
// square-root scale. They run several times for every pixel a card draws,
// so the tabled part is inline in the pixel loops; the exact formulas stay
// out of line. Shared with the reference tests.
inline constexpr int kTransferSteps = 8192;
struct TransferTables {
  float to_linear[kTransferSteps + 2];
  float to_srgb[kTransferSteps + 2];
  TransferTables();
};
double srgb_to_linear_exact(double v);
double linear_to_srgb_exact(double v);

[[gnu::always_inline]] inline const TransferTables& transfer_tables() {
  static const TransferTables tables;
  return tables;
}

[[gnu::always_inline]] inline float interpolate_transfer(const float* table, float position) {
  const int i = int(position);
  const float f = position - float(i);
  return table[i] + (table[i + 1] - table[i]) * f;
}

// Full scale, the most common value past the tables (white, and each
// saturated primary's channel), without its power worked out each time.
[[gnu::always_inline]] inline float srgb_to_linear_one() {
  static const float one = float(srgb_to_linear_exact(1.0));
  return one;
}
[[gnu::always_inline]] inline float linear_to_srgb_one() {
  static const float one = float(linear_to_srgb_exact(1.0));
  return one;
}

[[gnu::always_inline]] inline float srgb_to_linear(float v) {
  if (!(v > 0)) return v < 0 ? float(srgb_to_linear_exact(v)) : 0.0f;
  if (v == 1) return srgb_to_linear_one();
  if (v >= 1) return float(srgb_to_linear_exact(v));
  return interpolate_transfer(transfer_tables().to_linear, v * kTransferSteps);
}

[[gnu::always_inline]] inline float linear_to_srgb(float v) {
  if (!(v > 0)) return 0.0f;
  if (v == 1) return linear_to_srgb_one();
  if (v >= 1) return float(linear_to_srgb_exact(v));
  return interpolate_transfer(transfer_tables().to_srgb, std::sqrt(v) * kTransferSteps);
}

}  // namespace vexlo::nle::export_render
