// The gradient pass: the authored linear gradient over the whole target.
#include "layer_kernel.h"

#include "row_bands.h"

namespace vexlo::nle::export_render {

using namespace scene;

void draw_gradient_pass(const SceneConstants& scene, BgraFrame& target) {
  const SceneTexture none;
  const LayerKernel kernel(scene, none, nullptr, nullptr, nullptr);
  for_each_row(target.height, [&](std::uint32_t y) {
    std::uint8_t* out = &target.pixels[std::size_t(y) * target.width * 4];
    for (std::uint32_t x = 0; x < target.width; ++x)
      store(out + std::size_t(x) * 4, kernel.canvas_gradient({(x + 0.5f) / kernel.W, (y + 0.5f) / kernel.H}));
  });
}

}  // namespace vexlo::nle::export_render
