#pragma once
// Captions reach the exact route as pictures the editor page rendered: each
// raster is checked once while the plan is built, then drawn over every
// frame it is visible in, with its entry, exit and pop animation.

#include <cstdint>
#include <map>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/captions/caption_raster.h"
#include "vexlo/nle/export/render/frame_compositor.h"

namespace vexlo::nle::export_render {

using vexlo::nle::captions::CaptionRaster;

// The document's `_captionRasters` (empty when absent), or the refusal that
// names what the route cannot draw.
Result<std::vector<CaptionRaster>> validate_caption_rasters(const json::Value& document);

// Where and how a visible raster is drawn at one instant.
struct CaptionPlacement {
  float opacity = 1;
  float scale = 1;
  float offsetX = 0;  // output pixels
  float offsetY = 0;
  float pivotX = 0;  // centre of scaling, output pixels
  float pivotY = 0;
};
// `render_scale` is the output's size over the sequence's (the smaller of
// the two axes); authored offsets are multiplied by it.
CaptionPlacement place_caption(const CaptionRaster& raster, std::uint64_t scene_time_us, double render_scale);

// The pictures of the rasters visible now, decoded when each first shows and
// dropped once it no longer does, so at most 16 are held.
class CaptionLayers {
 public:
  // Draws every raster visible at t over `frame`, in list order.
  Status draw(const std::vector<CaptionRaster>& rasters, std::uint64_t scene_time_us, double render_scale,
              BgraFrame& frame);
  std::size_t cached() const { return cache_.size(); }

 private:
  std::map<std::size_t, BgraFrame> cache_;
};

}  // namespace vexlo::nle::export_render
