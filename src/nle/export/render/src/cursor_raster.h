#pragma once
// The cursor pictures the exact route draws: one raster per cursor style,
// authored at 4 raster pixels per logical pixel around the pointer's
// hotspot, kept as a compact JSON document with the pixels in base64.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::nle::export_render {

struct CursorRaster {
  std::string style;
  double authoredScale = 1;
  std::uint32_t pixelRatio = 4;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;  // logical pixels from the hotspot
  std::vector<std::uint8_t> rgba;                           // straight alpha, rows top to bottom
};

// True when the style has a raster and the settings lie in its exact range.
bool cursor_raster_contract_holds(std::string_view style, double scale, double output_scale, double motion_blur);

// The style's built-in document for a cursor of `scale` (the authored scale
// without one), made once per process and scale: the path scales with the
// raster, its border, blurs and shadow offset are drawn so that they keep
// their output size at that scale, as the subtitle file draws them.
Result<std::string> cursor_raster_document(std::string_view style, std::optional<double> scale = std::nullopt);
// The style's scale and rectangle without its pixels (what each frame's
// placement needs).
Result<CursorRaster> cursor_raster_metadata(std::string_view style);
// The style's document decoded and checked.
Result<CursorRaster> load_cursor_raster(std::string_view style, std::optional<double> scale = std::nullopt);

}  // namespace vexlo::nle::export_render
