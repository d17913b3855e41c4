#include <algorithm>
#include <cmath>

#include "json_access.h"
#include "vexlo/nle/document/keyframes.h"
#include "vexlo/nle/export/plan/clip_geometry.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/capture_content.h"
#include "vexlo/nle/export/plan/zoom_expression.h"

namespace vexlo::nle {
namespace {

using namespace plan_detail;

std::string nine(double v) { return fixed_text(v, 9); }

}  // namespace

double static_zoom_factor(double scale, double strength) {
  return (std::max(scale, 1.0) - 1) * std::clamp(strength, 0.0, 2.0) + 1;
}

double clamped_zoom_centre(double centre, double crop_centre, double size, double factor) {
  const double half = std::max(0.0, size * 0.5 - size / (2 * factor));
  return std::clamp(centre, crop_centre - half, crop_centre + half);
}

Status apply_zoom(const ExportValues& v, const ClipValues& c, ClipGeometry& g) {
  const json::Value* zoom = first_enabled_zoom_effect(member(*c.clip, "effects"));
  if (zoom == nullptr) return {};
  const double base = std::max(effect_parameter_number(zoom, "scale", 1), 1.0);
  const double strength = std::clamp(effect_parameter_number(zoom, "zoomStrength", 1), 0.0, 2.0);
  const double centre_x = std::clamp(effect_parameter_number(zoom, "centerX", 0.5), 0.0, 1.0);
  const double centre_y = std::clamp(effect_parameter_number(zoom, "centerY", 0.5), 0.0, 1.0);
  // The clip keeps its frame and place, as the editor's preview and the
  // compositor draw it: the zoom happens within the frame, a zoompan in its
  // crop step magnifying the window of 1/zoom of the crop about the zoom
  // centre, which is held inside the crop. A card keeps its size, corners
  // and shadow while its recording zooms.
  VX_ASSIGN_OR_RETURN(std::string ks, keyframe_track_to_ffmpeg_expr(*zoom, "scale", base, c.effect_origin_us));
  VX_ASSIGN_OR_RETURN(std::string kx, keyframe_track_to_ffmpeg_expr(*zoom, "centerX", centre_x, c.effect_origin_us));
  VX_ASSIGN_OR_RETURN(std::string ky, keyframe_track_to_ffmpeg_expr(*zoom, "centerY", centre_y, c.effect_origin_us));
  const std::string z = "(1+(max(1," + ks + ")-1)*" + nine(strength) + ")";
  const ContentRectExprs window{g.crop_centre_x, g.crop_centre_y, g.crop_width, g.crop_height};
  if (g.keyframed_crop_mask) {
    // The whole source frame zooms first; the moving crop cuts it after.
    g.crop_filter = build_content_zoompan_filter(window, z, kx, ky, c.asset_width, c.asset_height,
                                                 v.frame_rate_text, framed_placement_of(c), false) +
                    "," + g.crop_filter;
  } else {
    const auto even = [](double size) {
      return std::max<std::uint64_t>(2, 2 * static_cast<std::uint64_t>(std::floor(size / 2)));
    };
    g.crop_filter += "," + build_content_zoompan_filter(
                               window, z, kx, ky, even(static_cast<double>(c.asset_width) * g.crop_width_number),
                               even(static_cast<double>(c.asset_height) * g.crop_height_number),
                               v.frame_rate_text, framed_placement_of(c), true);
  }
  return {};
}

}  // namespace vexlo::nle
