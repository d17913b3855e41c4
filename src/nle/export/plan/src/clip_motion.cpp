/*
 * Builds text expressions, later evaluated over time, that scale and move a clip, and rewrites a
 * ClipGeometry in place. Each step wraps the expression already there in another factor or offset,
 * so steps compose and their order matters. Beside the scale strings run numeric smallest and
 * largest bounds, which are updated with them because a string cannot be measured here.
 */
#include <algorithm>
#include <cmath>

#include "vexlo/nle/export/plan/clip_geometry.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_text.h"

namespace vexlo::nle::export_plan {
namespace {

std::string nine(double v) { return fixed_text(v, 9); }
// Six decimals hold a whole microsecond, so 1500000 becomes 1.500000 with no timing lost.
std::string us_seconds(std::int64_t us) { return fixed_text(static_cast<double>(us) / 1000000.0, 6); }

}  // namespace

void apply_end_motion(const ExportValues& v, const ClipValues& c, ClipGeometry& g) {
  const std::optional<EndMotionWindow> motion = end_motion_for_clip(v.end_motion, *c.clip);
  if (!motion) return;
  const std::string p = "clip((t-" + us_seconds(motion->start_us) + ")/" + us_seconds(motion->duration_us) + ",0,1)";
  // Smoothstep easing of the clipped progress: 0.25 gives 0.0625*2.5 = 0.15625 and 0.5 gives 0.5,
  // with zero speed at both ends.
  const std::string e = "((" + p + ")*(" + p + ")*(3-2*(" + p + ")))";
  const std::string cw = "max(1,(" + g.crop_width + ")*" + std::to_string(c.asset_width) + ")";
  const std::string ch = "max(1,(" + g.crop_height + ")*" + std::to_string(c.asset_height) + ")";
  // The scale is divided back to sequence pixels, since the fit below compares against the
  // sequence size.
  const std::string sx = "(" + g.scale_x + ")/" + nine(v.horizontal_factor);
  const std::string sy = "(" + g.scale_y + ")/" + nine(v.vertical_factor);
  const std::string& r = g.rotation;
  // Width and height of the upright box around the rotated crop; abs keeps both terms positive at
  // any angle.
  const std::string bw = "(abs(cos(" + r + ")*(" + cw + ")*(" + sx + "))+abs(sin(" + r + ")*(" + ch + ")*(" + sy + ")))";
  const std::string bh = "(abs(sin(" + r + ")*(" + cw + ")*(" + sx + "))+abs(cos(" + r + ")*(" + ch + ")*(" + sy + ")))";
  const std::string f = "min(" + std::to_string(v.sequence_width) + "/max(1," + bw + ")," +
                        std::to_string(v.sequence_height) + "/max(1," + bh + "))";
  // Runs from 1 to the fit factor as the easing goes from 0 to 1, while the position fades to 0,
  // the centre.
  const std::string m = "(1+((" + f + ")-1)*(" + e + "))";
  g.scale_x = "((" + g.scale_x + ")*(" + m + "))";
  g.scale_y = "((" + g.scale_y + ")*(" + m + "))";
  g.position_x = "((" + g.position_x + ")*(1-(" + e + ")))";
  g.position_y = "((" + g.position_y + ")*(1-(" + e + ")))";
  const double cw_px = static_cast<double>(c.asset_width) * g.crop_width_number;
  const double ch_px = static_cast<double>(c.asset_height) * g.crop_height_number;
  const double ow = static_cast<double>(v.output_width), oh = static_cast<double>(v.output_height);
  // Bounds on the fit factor. Neither box side exceeds the sum of the largest sides, and a card
  // that fits has no side longer than the output diagonal. Capping at 1 here, and flooring at 1
  // below, keeps the unmoved start in range. Both are computed before any bound changes.
  const double low = std::min(1.0, std::min(ow, oh) / std::max(1.0, g.largest_scale_x * cw_px + g.largest_scale_y * ch_px));
  const double up = std::max(
      1.0, std::hypot(ow, oh) / std::max(1.0, std::max(g.smallest_scale_x * cw_px, g.smallest_scale_y * ch_px)));
  g.smallest_scale_x *= low;
  g.smallest_scale_y *= low;
  g.largest_scale_x *= up;
  g.largest_scale_y *= up;
  g.animated_scale = true;
}

std::pair<double, double> webcam_anchor(const std::string& position) {
  const double x = position.find("left") != std::string::npos    ? 0
                   : position.find("right") != std::string::npos ? 1
                                                                 : 0.5;
  // Vertical words count only as a prefix, horizontal ones anywhere: "bottom-right" gives (1, 1),
  // "left" gives (0, 0.5).
  const double y = position.rfind("top", 0) == 0 ? 0 : position.rfind("bottom", 0) == 0 ? 1 : 0.5;
  return {x, y};
}

void apply_placement(const ExportValues& v, const ClipValues& c, ClipGeometry& g) {
  const std::optional<WebcamEffect> webcam = read_webcam_effect(*c.clip);
  if (webcam && webcam->sizeGiven && webcam->reactsToZoom) {
    const double zs = std::max(1.0, v.zoom_reaction_scale);
    const std::string& ze = v.zoom_reaction_expression;
    g.smallest_scale_x /= zs;
    g.smallest_scale_y /= zs;
    if (zs > 1) g.animated_scale = true;
    g.scale_x = "((" + g.scale_x + ")*(" + ze + "))";
    g.scale_y = "((" + g.scale_y + ")*(" + ze + "))";
    const auto [ax, ay] = webcam->customPosition ? std::pair<double, double>(webcam->customX, webcam->customY)
                                                 : webcam_anchor(webcam->position);
    const std::string we = "(" + nine(static_cast<double>(v.output_width) * webcam->size / 100) + "*(" + ze + "))";
    const std::string he = "((" + we + ")/" + nine(webcam->aspectRatio) + ")";
    const double m = webcam->margin * v.output_scale;
    // Interpolates the centre between its two extreme positions, stored in registers 1 and 2. With
    // limits -912 and 912, size 384 and anchor 1 the result is 720; a picture too big for the
    // limits is centred at 0.
    auto place = [](const std::string& size, double low, double high, double anchor) {
      return "(st(0," + size + ");st(1," + nine(low) + "+ld(0)/2);st(2," + nine(high) +
             "-ld(0)/2);if(gt(ld(1),ld(2)),0,ld(1)+(ld(2)-ld(1))*" + nine(anchor) + "))";
    };
    g.position_x = place(we, m - v.half_width, v.half_width - m, ax);
    g.position_y = place(he, m - v.half_height, v.half_height - m, ay);
  }
  if (c.background) {
    // Padding 0.1 gives 0.8; the clamp keeps the factor between 0.6 and 1.
    const double f = 1 - 2 * std::clamp(c.background->padding, 0.0, 0.2);
    g.scale_x = "((" + g.scale_x + ")*" + nine(f) + ")";
    g.scale_y = "((" + g.scale_y + ")*" + nine(f) + ")";
    g.largest_scale_x *= f;
    g.largest_scale_y *= f;
    g.smallest_scale_x *= f;
    g.smallest_scale_y *= f;
  }
  // Subtracts the crop offset after scaling and rotating it, so this must follow every scale
  // change above. Unrotated at scale 2, an x offset of 10 moves the clip by -20.
  if (g.crop_offset_x && g.crop_offset_y) {
    const std::string& r = g.rotation;
    const std::string& a = *g.crop_offset_x;
    const std::string& b = *g.crop_offset_y;
    const std::string px = g.position_x, py = g.position_y;
    g.position_x = "((" + px + ")-cos(" + r + ")*(" + g.scale_x + ")*(" + a + ")+sin(" + r + ")*(" + g.scale_y + ")*(" +
                   b + "))";
    g.position_y = "((" + py + ")-sin(" + r + ")*(" + g.scale_x + ")*(" + a + ")-cos(" + r + ")*(" + g.scale_y + ")*(" +
                   b + "))";
  }
}

}  // namespace vexlo::nle::export_plan
