#pragma once
// The cursor and click rings of one frame in output pixels: where the
// telemetry's pointer lands on the card (through the same crop, matrix and
// padding that place the footage), how large the raster is drawn, its
// rotation, motion trail and the rings of recent clicks.

#include <array>
#include <optional>
#include <vector>

#include "frame_scene.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/document/cursor.h"
#include "vexlo/nle/document/scene.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle::export_render {

struct ExactClickRing {
  float x, y, primaryRadius, secondaryRadius, fillRadius, primaryAlpha, secondaryAlpha, fillAlpha, strokeWidth;
  float red, green, blue;
};

struct ExactCursorOverlay {
  std::vector<ExactClickRing> rings;
  float rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;  // relative to the hotspot
  float hotspotX = 0, hotspotY = 0, opacity = 0, rotation = 0;
  int trailCount = 0;
  std::array<Float4, 3> trails{};  // offset x, offset y, opacity
};

// Nothing when the frame shows no pointer (no visible pose, or the pointer
// outside the crop window).
Result<std::optional<ExactCursorOverlay>> build_exact_cursor(const TelemetryData& telemetry, const StyledLayer& layer,
                                                             const CursorClickParameters& cursor,
                                                             std::uint32_t source_width, std::uint32_t source_height,
                                                             std::uint32_t output_width, std::uint32_t output_height,
                                                             double sx, double sy);

// The rows of the layer's draw that carry the overlay; `raster_width` is the
// cursor raster's size in pixels.
void apply_exact_cursor(const ExactCursorOverlay& overlay, float raster_width, SceneConstants& scene);

// "#" and up to eight hexadecimal digits (a plus sign allowed), low 24 bits
// as red, green, blue; anything else is 71AD91.
void click_colour(std::string_view text, float& red, float& green, float& blue);

}  // namespace vexlo::nle::export_render
