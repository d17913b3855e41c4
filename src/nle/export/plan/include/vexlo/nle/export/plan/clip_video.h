#pragma once
// How a video clip is resized and timed in the export graph: the retime
// filter that moves its frames to their place at its speed, and the scale
// route that keeps its frame size fixed over time.

#include <cstdint>
#include <string>
#include <vector>

#include "vexlo/nle/export/plan/clip_geometry.h"

namespace vexlo::nle::export_plan {

struct ClipScaling {
  std::string label;  // "v" + composition entries before the clip
  std::string retime_filter;
  std::string scale_chain;
  std::uint64_t canvas_width = 2;
  std::uint64_t canvas_height = 2;
  std::uint64_t minimum_width = 2;
  std::uint64_t minimum_height = 2;
};

// `mirror` and `footage` come from the clip's webcam effect (false, "none"
// without one).
ClipScaling clip_scaling(const ExportValues& values, const ClipValues& clip, const ClipGeometry& geometry,
                         std::uint64_t layer_number, bool mirror, const std::string& footage);

// The drawn edge of webcam footage: "glass" and "soft", nothing otherwise.
std::string webcam_footage_drawbox(const std::string& footage);

// The fade filters of the clip's cross-dissolve transitions, on alpha, in
// timeline time.
std::string cross_dissolve_fades(const ClipValues& clip);
// The opacity filter of a clip whose crop is not the keyframed mask; empty
// at full opacity.
std::string opacity_filter(const ClipGeometry& geometry, const json::Value* keyframe_owner);
// The rotate filter of a clip's rotation expression, followed by a comma;
// empty when the rotation is a constant zero.
std::string rotate_filter(const std::string& rotation);

}  // namespace vexlo::nle::export_plan

namespace vexlo::nle::export_plan {

// The corner radius of a clip in output pixels: a webcam's radius at the
// output scale, else its background card's radius at the layout scale.
double clip_corner_radius(const ExportValues& values, const ClipValues& clip);

enum class FramingForm { plain, static_mask, stabilized_mask };

struct ClipFraming {
  FramingForm form = FramingForm::plain;
  std::vector<std::string> chains;
  std::string framed_label;    // "-unframed" when a border follows
  // The end of the last chain from the rotation on: per-pixel filters, then
  // "[framed_label]".
  std::string finish;
  std::string content_label;   // "-content" when a shadow follows
  double shadow_fraction = 0;
  std::vector<BorderStroke> border;  // at most one
  double corner_radius = 0;
  std::string scaled_width;  // per-frame scaled size of the card
  std::string scaled_height;
  std::string mask_centre_x = "X+0.5-W/2";
  std::string mask_centre_y = "Y+0.5-H/2";
  // The content is planar GBRA: its shadows read only its alpha, and its
  // picture becomes RGBA where it is laid on them.
  bool planar_content = false;
  // A matted card also gives "[framed_label-shape]": the same card with its
  // corner mask alone for alpha, which its ring and shadows are drawn from.
  bool shaped = false;
  // A framed card's cross-dissolve fades, laid on the finished card (its
  // ring and shadows) rather than on the picture inside it: faded inside,
  // the ring's glass would fill the card and the shadows, no longer cut
  // out by it, darken it where the picture grows transparent.
  std::string ring_fades;
};

// The clip's shadow strength in 0 .. 1: its webcam's, else its card's.
double clip_shadow_fraction(const ClipValues& clip);

// The clip's finished picture chains: source, retime, crop and scale, then
// rounded corners (a mask made once and held when the size never changes,
// zoomed with the picture when only a zoom changes it, per frame otherwise),
// rotation, opacity and fades.
ClipFraming clip_framing(const ExportValues& values, const ClipValues& clip, const std::string& source_label,
                         const ClipGeometry& geometry, const ClipScaling& scaling, const json::Value* keyframe_owner);

}  // namespace vexlo::nle::export_plan
