#pragma once
// The border of a framed card: its rounded outline grown by the border width
// into a field, the card's own alpha taken out to leave a ring, and the ring
// painted in the style's colour or, for glass styles, filled with the
// background seen through a magnifying rim (with slow colour blooms for
// watercolor).

#include <cstdint>
#include <string>
#include <vector>

#include "vexlo/nle/export/plan/background_effect.h"
#include "vexlo/nle/export/plan/clip_geometry.h"
#include "vexlo/nle/export/plan/clip_video.h"

namespace vexlo::nle::export_plan {

struct BorderInputs {
  std::string label;         // the clip video label
  std::string framed_label;  // "<label>-unframed"
  std::string content_label;
  BorderStroke stroke;
  bool glass = false;
  bool watercolor = false;
  bool rotated = false;
  double corner_radius = 0;
  std::string scaled_width;  // SW, SH of the framing
  std::string scaled_height;
  std::string mask_centre_x = "X+0.5-W/2";
  std::string mask_centre_y = "Y+0.5-H/2";
  std::uint64_t glass_branch = 0;
  // The card also comes as "[framed_label-shape]", its corner mask alone for
  // alpha: the ring is drawn from that, and with `shape_out` the bordered
  // shape is given as "[content_label-shape]" for the shadows.
  bool shaped = false;
  bool shape_out = false;
  // A blended card: the ring alone as "[content_label]" and the picture
  // alone as "[content_label-card]", laid apart.
  bool split = false;
};

struct BorderChains {
  std::vector<std::string> chains;
  std::string x;
  std::string y;
  // The size of the bordered stream: the canvas grown by the ring's pad on
  // every side, or the whole output for glass.
  std::uint64_t width = 0, height = 0;
  // How far inside that stream the card's own corner lies: the ring's pad,
  // 0 for glass (the card placed on the whole output).
  std::uint64_t inset = 0;
};

// Ring size and pad: r0 = max(2, ceil(w)); the pad grows with the zoom.
std::uint64_t border_ring_size(double width);
std::uint64_t border_pad(double width, double zoom_ratio);
// Field strength: 255 for glass, else 255 x the stroke opacity.
double border_field_strength(const BorderStroke& stroke, bool glass);

struct WatercolorSizes {
  std::uint64_t w4, h4, r;
  std::uint64_t blooms[4];
};
WatercolorSizes watercolor_sizes(std::uint64_t padded_width, std::uint64_t padded_height);

BorderChains border_chains(const ExportValues& values, const ClipValues& clip, const ClipGeometry& geometry,
                           const ClipScaling& scaling, const BorderInputs& in, const std::string& x,
                           const std::string& y);

}  // namespace vexlo::nle::export_plan
