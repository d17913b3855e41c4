#pragma once
// How a video clip is resized and timed in the export graph: the retime
// filter that moves its frames to their place at its speed, and the scale
// route that keeps its frame size fixed over time.

#include <cstdint>
#include <string>

#include "vexlo/nle/export/clip_geometry.h"

namespace vexlo::nle {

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
// The opacity filter of a clip whose crop is not the keyframed mask.
std::string opacity_filter(const ClipGeometry& geometry, const json::Value* keyframe_owner);

}  // namespace vexlo::nle
