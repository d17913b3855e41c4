#include <algorithm>
#include <cmath>

#include "effect_views.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/keyframes.h"
#include "vexlo/nle/export/plan/clip_geometry.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/capture_content.h"
#include "vexlo/nle/export/plan/zoom_expression.h"

namespace vexlo::nle::export_plan {
namespace {

using namespace plan_detail;

std::string nine(double v) { return fixed_text(v, 9); }

// The timeline time of the frame a filter after the clip's retime holds:
// that filter's frames lie on the export's frame grid from the first grid
// point at or after the clip's start less its millisecond.
std::string grid_frame_time(const ExportValues& v, const ClipValues& c) {
  const unsigned __int128 num = std::max<std::uint64_t>(v.rate_numerator, 1);
  const unsigned __int128 den = std::max<std::uint64_t>(v.rate_denominator, 1);
  // The first frame the window gets is the one read first: the clip's
  // start, or where a read that skips ahead lands.
  const std::uint64_t landed = c.placement_text.empty() ? c.timeline_start_us : c.placement_us;
  const unsigned __int128 early = landed > 1000 ? landed - 1000 : 0;
  const unsigned __int128 first = (early * num + den * 1'000'000 - 1) / (den * 1'000'000);
  const double first_seconds = static_cast<double>(first) * static_cast<double>(den) / static_cast<double>(num);
  return "(" + nine(first_seconds) + "+(in-1)*" + std::to_string(v.rate_denominator) + "/" +
         std::to_string(v.rate_numerator) + ")";
}

}  // namespace

std::string zoom_window_filter(const ContentRectExprs& rect, std::string_view zoom, std::string_view centre_x,
                               std::string_view centre_y, std::string_view frame_time) {
  const auto at_frame = [&](std::string_view e) { return rename_time_variable(e, frame_time); };
  const std::string z = "st(0,max(" + at_frame(zoom) + ",0.000001))";
  // The window's left (top) edge in input pixels, as the zoom centre held
  // inside the crop puts it; the sample of output pixel k is taken at the
  // input position of its centre, k + 0.5, less the half pixel of the
  // filter's own pixel-centre grid.
  const auto edge = [&](std::string_view centre, std::string_view window_centre, std::string_view extent,
                        std::string_view size, bool far) {
    return z + ";st(1,clip(((" + at_frame(centre) + ")-(" + at_frame(window_centre) + "))/(" + at_frame(extent) +
           ")+0.5-1/(2*ld(0)),0,1-1/ld(0))*" + std::string(size) + ");ld(1)+0.5/ld(0)-0.5" +
           (far ? "+" + std::string(size) + "/ld(0)" : "");
  };
  const std::string left = edge(centre_x, rect.centerX, rect.width, "W", false);
  const std::string right = edge(centre_x, rect.centerX, rect.width, "W", true);
  const std::string top = edge(centre_y, rect.centerY, rect.height, "H", false);
  const std::string bottom = edge(centre_y, rect.centerY, rect.height, "H", true);
  // At zoom 1 the window is the whole picture and the map the identity:
  // those frames pass untouched. The window is sampled bilinearly: cubic
  // taps cost the zoom a third more a frame for some 0.6 dB nearer the
  // compositor's picture, which both sizes hold without them.
  return "scale=flags=lanczos+full_chroma_int+accurate_rnd,format=gbrap,perspective=x0='" + left + "':y0='" + top +
         "':x1='" + right + "':y1='" + top + "':x2='" + left + "':y2='" + bottom + "':x3='" + right + "':y3='" +
         bottom + "':interpolation=linear:sense=source:eval=frame:enable='gt(" + std::string(zoom) + ",1.000001)'";
}

double static_zoom_factor(double scale, double strength) {
  return (std::max(scale, 1.0) - 1) * std::clamp(strength, 0.0, 2.0) + 1;
}

double clamped_zoom_centre(double centre, double crop_centre, double size, double factor) {
  const double half = std::max(0.0, size * 0.5 - size / (2 * factor));
  return std::clamp(centre, crop_centre - half, crop_centre + half);
}

Status apply_zoom(const ExportValues& v, const ClipValues& c, ClipGeometry& g) {
  const json::Value* zoom = first_enabled_zoom_effect(clip_effect_values(*c.clip));
  if (zoom == nullptr) return {};
  const ParameterMap parameters = lenient_effect(*zoom).parameters;
  const double base = std::max(effect_parameter_number(zoom, "scale", effect_parameter("zoom", "scale").number), 1.0);
  const double strength = number_parameter(parameters, effect_parameter("zoom", "zoomStrength"));
  const double centre_x = number_parameter(parameters, effect_parameter("zoom", "centerX"));
  const double centre_y = number_parameter(parameters, effect_parameter("zoom", "centerY"));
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
    // The window is taken where it falls, between pixels as the compositor
    // samples it, not on whole pixels as a zoompan would cut it (whose
    // edges then wander by up to a pixel against the compositor's).
    g.crop_filter += "," + zoom_window_filter(window, z, kx, ky, grid_frame_time(v, c));
  }
  return {};
}

}  // namespace vexlo::nle::export_plan
