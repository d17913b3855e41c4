#pragma once
// A video clip's geometry in the export graph, each value both as a number
// and as an expression of time: crop, opacity, scale, position and rotation.
// Later stages (scaling, framing) string these into the clip's chains.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vexlo/core/result.h"
#include "vexlo/nle/export/plan/capture_content.h"
#include "vexlo/nle/export/plan/plan_values.h"

namespace vexlo::nle::export_plan {

struct ClipGeometry {
  bool keyframed_crop_mask = false;  // the crop rectangle changes size over time
  std::string crop_filter;
  std::optional<std::string> crop_offset_x;  // only with the keyframed mask
  std::optional<std::string> crop_offset_y;
  std::string crop_centre_x;
  std::string crop_centre_y;
  std::string crop_width;  // fractions of the source frame
  std::string crop_height;
  double crop_width_number = 1;
  double crop_height_number = 1;
  double opacity = 1;
  std::string opacity_expression;
  bool opacity_keyed = false;
  std::string scale_x;
  std::string scale_y;
  double largest_scale_x = 1;
  double largest_scale_y = 1;
  double smallest_scale_x = 1;
  double smallest_scale_y = 1;
  bool scale_keyed = false;
  bool animated_scale = false;  // the size changes through a keyed zoom
  std::string position_x;
  std::string position_y;
  std::string rotation;
  bool rotation_zero = true;
};

// The geometry of one clip; fails on keyframe overflow and on a keyframed
// crop over an asset without probed dimensions.
Result<ClipGeometry> clip_geometry(const ExportValues& values, const ClipValues& clip);

// Magnifies the picture around the zoom centre of the clip's zoom effect,
// keeping the visible window inside the crop: scale and position rewritten
// (as time expressions when the zoom or the crop is keyed), bounds widened.
Status apply_zoom(const ExportValues& values, const ClipValues& clip, ClipGeometry& geometry);

// The adjustments around the zoom: the side-by-side end motion (before it),
// then webcam placement, background padding and the crop offset
// compensation of a keyframed crop mask (after it).
void apply_end_motion(const ExportValues& values, const ClipValues& clip, ClipGeometry& geometry);
void apply_placement(const ExportValues& values, const ClipValues& clip, ClipGeometry& geometry);
// A preview's read of the clip's footage at the size it is drawn at (its
// largest scale and zoom): the clip's read scale, its size as read and the
// factors its scale grows by set where that is well under the footage's
// own size. Unchanged for an export, a still image, and footage a crop,
// matte or end motion measures in its own pixels.
Status read_at_drawn_size(const ExportValues& values, ClipValues& clip);
// The webcam anchor of a position name: (0|0.5|1, 0|0.5|1).
std::pair<double, double> webcam_anchor(const std::string& position);

// The zoom window of 1/zoom of the cropped picture about the zoom centre
// (held inside the crop), magnified back to the picture's size with
// sub-pixel placement; `frame_time` is the filter's frame time expression,
// put in place of the keyframe expressions' `t`.
std::string zoom_window_filter(const ContentRectExprs& rect, std::string_view zoom, std::string_view centre_x,
                               std::string_view centre_y, std::string_view frame_time);

// The static zoom factor: (max(scale, 1) - 1) x strength (0 .. 2) + 1.
double static_zoom_factor(double scale, double strength);
// The zoom centre clamped so the magnified window of `size` stays inside the
// crop window around `crop_centre`.
double clamped_zoom_centre(double centre, double crop_centre, double size, double factor);

// The static crop of one clip: sides clamped to 0 .. 0.95, a pair covering
// 99 % or more scaled back to 99 %, inside the capture content rectangle.
struct StaticCrop {
  double x = 0;
  double y = 0;
  double w = 1;
  double h = 1;
};
StaticCrop static_crop(double left, double top, double right, double bottom, const CaptureContentRect& content);

// The visible fraction along one axis when a crop pair moves a window of
// constant size: both edges static, or keyed at the same times with the
// same easing and the same sum at every key; edges within 0 .. 0.95 and the
// sum below 0.95. None otherwise.
std::optional<double> crop_axis_span(const json::Value* owner, std::string_view first, std::string_view second,
                                     double first_value, double second_value);

// max(2, ceil(v / 2) * 2): frame sizes stay even and never empty.
std::uint64_t even_size(double v);

}  // namespace vexlo::nle::export_plan
