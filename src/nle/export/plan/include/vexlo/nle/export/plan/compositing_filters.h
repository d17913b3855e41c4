#pragma once
// Filter texts for laying a clip: a layer composited in a blend mode, the
// white outline of webcam footage, and the mask centre of a shape that
// follows a moving crop.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo::nle::export_plan {

// The pixel format of the canvas every layer is laid on: RGB, as the layers
// are, so no layer passes through a YUV conversion FFmpeg would choose (and
// subsample) before the graph's one conversion at its end.
inline constexpr std::string_view kCanvasFormat = "gbrp";

// The chains that put `layer` over `backdrop` in `mode` (screen, multiply,
// exclusion, difference, invert-lightness), active between start and end.
std::vector<std::string> blend_mode_graph(std::string_view backdrop, std::string_view layer,
                                          std::string_view placement, std::string_view start, std::string_view end,
                                          std::string_view mode, std::string_view output);

struct OutlineSpec {
  double alpha = 0;
  unsigned thickness = 0;
};
std::optional<OutlineSpec> footage_outline_style(std::string_view footage);
// A white ring just inside the picture's own shape (empty without a spec).
std::string footage_outline_filter(const std::optional<OutlineSpec>& spec, std::string_view label);

// "X+0.5-W/2-((x)*(fx))" and its y twin, time renamed for geq. A mask is
// measured from each pixel's centre, X+0.5, so that a centred card's mask
// is as wide on its left as on its right, as the compositor covers it.
std::pair<std::string, std::string> mask_centre_expressions(std::string_view x, std::string_view y,
                                                            std::string_view fx, std::string_view fy);
// The mask's "X+0.5-W/2" and "Y+0.5-H/2" replaced once each, never inside inserted text.
std::string place_mask_centre(std::string_view x, std::string_view y, std::string_view mask);

}  // namespace vexlo::nle::export_plan
