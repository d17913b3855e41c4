// The background-blur kernel: one direction of the separable Gaussian per
// pass, and both directions over a source's crop.
#include "scene_math.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "row_bands.h"

namespace vexlo::nle::export_render {

using namespace scene;

void draw_static_blur_pass(const StaticBlurPass& pass, const SceneTexture& source, BgraFrame& target) {
  // The floor keeps the divisions below finite. Sigma 0 becomes 0.001 with radius 1, whose outer
  // weights underflow to 0, so the pass just resamples the source. The cap of 96 is three times
  // the largest sigma blur_static_background passes.
  const float sigma = std::max(pass.outputSizeSigma.z, 0.001f);
  const int radius = std::min(int(std::ceil(3 * sigma)), 96);
  const bool through_crop = pass.outputSizeSigma.w >= 0.5f;
  const bool padded = pass.direction.w >= 0.5f;
  const V2 pad{pass.direction.z / pass.outputSizeSigma.x, pass.direction.z / pass.outputSizeSigma.y};
  std::vector<float> weights(std::size_t(2 * radius + 1));
  float total = 0;
  for (int k = -radius; k <= radius; ++k) total += weights[std::size_t(k + radius)] = std::exp(-0.5f * k * k / (sigma * sigma));
  // Normalises by the whole kernel, including taps the padded test skips later, so skipped taps
  // darken the result instead of being made up for by the others.
  const float inv = 1 / std::max(total, 0.00001f);
  for_each_row(target.height, [&](std::uint32_t y) {
    std::uint8_t* out = &target.pixels[std::size_t(y) * target.width * 4];
    for (std::uint32_t x = 0; x < target.width; ++x) {
      const V2 uv{saturate((x + 0.5f) / pass.outputSizeSigma.x), saturate((y + 0.5f) / pass.outputSizeSigma.y)};
      V2 base = uv, lo{0, 0}, hi{1, 1};
      if (through_crop) {
        base = {pass.cropUv.x + uv.x * pass.cropUv.z, pass.cropUv.y + uv.y * pass.cropUv.w};
        lo = {pass.cropUv.x, pass.cropUv.y};
        hi = {pass.cropUv.x + pass.cropUv.z, pass.cropUv.y + pass.cropUv.w};
      }
      C4 sum;
      for (int k = -radius; k <= radius; ++k) {
        const V2 sp{base.x + pass.direction.x * k, base.y + pass.direction.y * k};
        // With padding, taps just outside the picture repeat its edge, and those beyond the pad
        // add nothing. For sigma 10 and an uncropped source the pad is 20 pixels and the radius
        // 30: the first pixel drops k = -30 to -21 and clamps k = -20 to -1 onto the edge.
        if (padded && (sp.x < -pad.x || sp.x > 1 + pad.x || sp.y < -pad.y || sp.y > 1 + pad.y)) continue;
        const C4 c = bilinear(source, std::clamp(sp.x, lo.x, hi.x), std::clamp(sp.y, lo.y, hi.y));
        const float w = weights[std::size_t(k + radius)];
        sum.r += c.r * w;
        sum.g += c.g * w;
        sum.b += c.b * w;
        sum.a += c.a * w;
      }
      std::uint8_t* d = out + std::size_t(x) * 4;
      d[0] = unorm(sum.b * inv);
      d[1] = unorm(sum.g * inv);
      d[2] = unorm(sum.r * inv);
      // A padded result is forced opaque, so its dropped taps fade towards black rather than
      // towards transparency.
      d[3] = padded ? 255 : unorm(sum.a * inv);
    }
  });
}

BgraFrame blur_static_background(const SceneTexture& source, const Float4& crop, std::uint32_t width,
                                 std::uint32_t height, float sigma, bool padded_edge) {
  const float shader_sigma = std::min(sigma, 32.0f);
  // Taken from the uncapped sigma: at 50 the kernel runs with 32 and reaches 96 pixels, but the
  // pad is 100, so no tap is dropped for a crop inside the source.
  const float padding = std::ceil(2 * sigma);
  const float edge = padded_edge ? 1.0f : 0.0f;
  BgraFrame middle{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  BgraFrame final_frame = middle;
  // The horizontal pass applies the crop, and its step is one output pixel measured in source
  // coordinates: crop.z / width.
  StaticBlurPass h{{float(width), float(height), shader_sigma, 1}, crop, {crop.z / float(width), 0, padding, edge}};
  draw_static_blur_pass(h, source, middle);
  // The middle frame already holds just the crop, so this pass reads all of it; passing the crop
  // again would cut it twice.
  StaticBlurPass v{{float(width), float(height), shader_sigma, 0}, {0, 0, 1, 1}, {0, 1 / float(height), padding, edge}};
  draw_static_blur_pass(v, texture_of(middle), final_frame);
  return final_frame;
}

}  // namespace vexlo::nle::export_render
