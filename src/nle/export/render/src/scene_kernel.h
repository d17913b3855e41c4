#pragma once
// The compositor's pixel kernels on the CPU. Each pass writes every pixel of
// its target from 8-bit BGRA inputs sampled bilinearly with clamped edges,
// and quantises to 8 bits as an unsigned-normalised target does
// (round(v * 255)). Rows are split into bands across threads.

#include <cstdint>

#include "frame_scene.h"
#include "vexlo/nle/export/render/frame_compositor.h"

namespace vexlo::nle {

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

// Scalar helpers shared with the reference tests.
float srgb_to_linear(float v);
float linear_to_srgb(float v);

}  // namespace vexlo::nle
