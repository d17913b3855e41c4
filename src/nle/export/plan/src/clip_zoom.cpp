#include <algorithm>
#include <charconv>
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

double number_text_or(const std::string& text, double fallback) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(v) ? v : fallback;
}

bool any_track_has_keys(const json::Value& effect) {
  const json::Value* tracks = array_member(effect, "keyframes");
  if (tracks == nullptr) return false;
  return std::any_of(tracks->begin(), tracks->end(), [](const json::Value& t) {
    const json::Value* keys = array_member(t, "keyframes");
    return keys != nullptr && !keys->empty();
  });
}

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
  // Inside a side-by-side composition the clip keeps its frame and place:
  // the zoom happens within the frame, as a zoompan in its crop step.
  if (v.sequence != nullptr && clip_in_side_by_side_composition(*v.sequence, *c.clip)) {
    VX_ASSIGN_OR_RETURN(std::string ks, keyframe_track_to_ffmpeg_expr(*zoom, "scale", base, c.effect_origin_us));
    VX_ASSIGN_OR_RETURN(std::string kx, keyframe_track_to_ffmpeg_expr(*zoom, "centerX", centre_x, c.effect_origin_us));
    VX_ASSIGN_OR_RETURN(std::string ky, keyframe_track_to_ffmpeg_expr(*zoom, "centerY", centre_y, c.effect_origin_us));
    const std::string z = "(1+(max(1," + ks + ")-1)*" + nine(strength) + ")";
    const ContentRectExprs window{g.crop_centre_x, g.crop_centre_y, g.crop_width, g.crop_height};
    if (g.keyframed_crop_mask) {
      // The whole source frame zooms first; the moving crop cuts it after.
      g.crop_filter = build_content_zoompan_filter(window, z, kx, ky, c.asset_width, c.asset_height,
                                                   v.frame_rate_text, c.start_text, false) +
                      "," + g.crop_filter;
    } else {
      const auto even = [](double size) {
        return std::max<std::uint64_t>(2, 2 * static_cast<std::uint64_t>(std::floor(size / 2)));
      };
      g.crop_filter += "," + build_content_zoompan_filter(
                                 window, z, kx, ky, even(static_cast<double>(c.asset_width) * g.crop_width_number),
                                 even(static_cast<double>(c.asset_height) * g.crop_height_number),
                                 v.frame_rate_text, c.start_text, true);
    }
    return {};
  }
  const double gain_max = (std::max(keyframed_parameter_max(zoom, "scale", base), 1.0) - 1) * strength;
  const double gain_min = (std::max(keyframed_parameter_min(zoom, "scale", base), 1.0) - 1) * strength;
  const bool keyed = any_track_has_keys(*zoom);
  g.largest_scale_x *= 1 + gain_max;
  g.largest_scale_y *= 1 + gain_max;
  g.smallest_scale_x *= 1 + gain_min;
  g.smallest_scale_y *= 1 + gain_min;
  const std::string sx = g.scale_x, sy = g.scale_y, px = g.position_x, py = g.position_y;
  const std::string aw = std::to_string(c.asset_width), ah = std::to_string(c.asset_height);
  const std::string& r = g.rotation;
  if (keyed || g.keyframed_crop_mask) {
    VX_ASSIGN_OR_RETURN(std::string ks, keyframe_track_to_ffmpeg_expr(*zoom, "scale", base, c.effect_origin_us));
    VX_ASSIGN_OR_RETURN(std::string kx, keyframe_track_to_ffmpeg_expr(*zoom, "centerX", centre_x, c.effect_origin_us));
    VX_ASSIGN_OR_RETURN(std::string ky, keyframe_track_to_ffmpeg_expr(*zoom, "centerY", centre_y, c.effect_origin_us));
    const std::string z = "(1+((" + ks + ")-1)*" + nine(strength) + ")";
    g.scale_x = "((" + sx + ")*(" + z + "))";
    g.scale_y = "((" + sy + ")*(" + z + "))";
    if (g.rotation_zero) {
      auto pos = [&](const std::string& s, const std::string& centre, const std::string& size, const std::string& k,
                     const std::string& p, const std::string& asset) {
        return "(st(0," + z + ");st(1,(" + s + ")*ld(0));st(4,(" + centre + "));st(5,(" + size +
               "));st(3,max(0,ld(5)/2-ld(5)/(2*ld(0))));st(2,clip((" + k + "),ld(4)-ld(3),ld(4)+ld(3)));(" + p +
               ")+ld(1)*(ld(4)-ld(2))*" + asset + ")";
      };
      g.position_x = pos(sx, g.crop_centre_x, g.crop_width, kx, px, aw);
      g.position_y = pos(sy, g.crop_centre_y, g.crop_height, ky, py, ah);
    } else {
      auto offset = [&](const std::string& size, const std::string& centre, const std::string& k,
                        const std::string& asset) {
        const std::string half = "(" + size + ")/(2*(" + z + "))";
        const std::string range = "max(0,(" + size + ")/2-(" + half + "))";
        const std::string clamped = "clip((" + k + "),(" + centre + ")-(" + range + "),(" + centre + ")+(" + range + "))";
        return "((" + centre + ")-(" + clamped + "))*" + asset;
      };
      const std::string dx = offset(g.crop_width, g.crop_centre_x, kx, aw);
      const std::string dy = offset(g.crop_height, g.crop_centre_y, ky, ah);
      g.position_x = "((" + px + ")+(cos(" + r + ")*(" + g.scale_x + ")*(" + dx + ")-sin(" + r + ")*(" + g.scale_y +
                     ")*(" + dy + ")))";
      g.position_y = "((" + py + ")+(sin(" + r + ")*(" + g.scale_x + ")*(" + dx + ")+cos(" + r + ")*(" + g.scale_y +
                     ")*(" + dy + ")))";
    }
    if (keyed) g.animated_scale = true;
    return {};
  }
  const double k = static_zoom_factor(base, strength);
  g.scale_x = "((" + sx + ")*" + nine(k) + ")";
  g.scale_y = "((" + sy + ")*" + nine(k) + ")";
  const double ccx = number_text_or(g.crop_centre_x, 0.5), ccy = number_text_or(g.crop_centre_y, 0.5);
  const double cw = number_text_or(g.crop_width, 1), ch = number_text_or(g.crop_height, 1);
  const double dx = (ccx - clamped_zoom_centre(centre_x, ccx, cw, k)) * static_cast<double>(c.asset_width);
  const double dy = (ccy - clamped_zoom_centre(centre_y, ccy, ch, k)) * static_cast<double>(c.asset_height);
  g.position_x = "((" + px + ")+(cos(" + r + ")*(" + g.scale_x + ")*" + nine(dx) + "-sin(" + r + ")*(" + g.scale_y +
                 ")*" + nine(dy) + "))";
  g.position_y = "((" + py + ")+(sin(" + r + ")*(" + g.scale_x + ")*" + nine(dx) + "+cos(" + r + ")*(" + g.scale_y +
                 ")*" + nine(dy) + "))";
  return {};
}

}  // namespace vexlo::nle
