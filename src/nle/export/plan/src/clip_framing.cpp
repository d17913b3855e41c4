#include <algorithm>

#include "vexlo/nle/export/plan/clip_video.h"
#include "vexlo/nle/export/plan/compositing_filters.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_helpers.h"
#include "vexlo/nle/export/plan/export_plan.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/source_filters.h"

namespace vexlo::nle::export_plan {

double clip_corner_radius(const ExportValues& v, const ClipValues& c) {
  if (const std::optional<WebcamEffect> webcam = read_webcam_effect(*c.clip)) return webcam->radius * v.output_scale;
  if (c.background) return c.background->radius * v.layout_scale;
  return 0;
}

double clip_shadow_fraction(const ClipValues& c) {
  double shadow = 0;
  if (const std::optional<WebcamEffect> webcam = read_webcam_effect(*c.clip)) {
    shadow = webcam->shadow;
  } else if (c.background) {
    shadow = c.background->shadow;
  }
  return std::clamp(shadow, 0.0, 100.0) / 100;
}

std::string rotate_filter(const std::string& rotation) {
  // A rotation that reads as exactly zero samples every pixel in place;
  // leaving it out spares a full-frame pass with identical output.
  if (rotation == "(0.000000000)*PI/180" || rotation == "(-0.000000000)*PI/180") return "";
  return "rotate='" + rotation + "':ow='rotw(" + rotation + ")':oh='roth(" + rotation + ")':c=none,";
}

namespace {

// Where the matte clears the card, the card keeps its shape: its ring and
// shadows are drawn from the corner mask alone, as the preview draws them,
// and only the picture takes the matte. The picture's chain stays last.
void shaped_chains(const ClipValues& c, const ClipGeometry& g, const json::Value* owner,
                   const std::optional<std::string>& mask, const std::string& head, ClipFraming& f) {
  const std::string& l = f.framed_label;
  const std::string shape_tail = rotate_filter(g.rotation) + "format=rgba" + opacity_filter(g, owner) +
                                 cross_dissolve_fades(c) + "[" + l + "-shape]";
  f.chains = {head + ",format=rgba,split=2[" + l + "-matted][" + l + "-shaped]",
              "[" + l + "-shaped]geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*(" + (mask ? *mask : "1") + ")'," +
                  shape_tail,
              "[" + l + "-matted]" +
                  (mask ? "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='alpha(X,Y)*(" + *mask + ")'" : "null") + "," +
                  f.finish};
}


// A mask that holds still: drawn once on the first frame's alpha and held.
void static_mask_chains(const std::string& l, const std::string& head, const std::string& mask,
                        const std::string& duration, ClipFraming& f) {
  f.form = FramingForm::static_mask;
  f.chains = {head + ",format=rgba[" + l + "-rounded-source]",
              "[" + l + "-rounded-source]split=2[" + l + "-rounded-color][" + l + "-rounded-mask-source]",
              "[" + l + "-rounded-mask-source]alphaextract,trim=end_frame=1,geq=lum='lum(X,Y)*(" + mask +
                  ")',tpad=stop_mode=clone:stop_duration=" + duration + "[" + l + "-rounded-mask]",
              "[" + l + "-rounded-color][" + l + "-rounded-mask]alphamerge[" + l + "-rounded-output]",
              "[" + l + "-rounded-output]" + f.finish};
}

// A card whose scale moves without keys: its mask is drawn once at the
// smallest size and zoomed with the picture, frame by frame.
void stabilized_mask_chains(const ExportValues& v, const ClipValues& c, const ClipGeometry& g, const ClipScaling& s,
                            const std::string& head, ClipFraming& f) {
  const std::string& l = s.label;
  const std::string& tail = f.finish;
  const std::string duration = seconds_text(c.duration_us);
  f.form = FramingForm::stabilized_mask;
  const std::optional<std::string> small = rounded_rect_mask_expression(
      f.corner_radius, std::to_string(s.minimum_width), std::to_string(s.minimum_height));
  const double range = std::max(1.0, g.largest_scale_x / std::max(g.smallest_scale_x, 1e-6));
  const std::string zoom = rename_time_variable("clip(((" + g.scale_x + ")/" + fixed_text(g.smallest_scale_x, 12) +
                                                    "),1," + fixed_text(range, 12) + ")",
                                                "in_time");
  const std::string start_suffix = c.timeline_start_us != 0 ? ",setpts=PTS+" + c.start_text + "/TB" : "";
  const std::string canvas = std::to_string(s.canvas_width) + ":" + std::to_string(s.canvas_height);
  // A bare shadowed card stays in the zoompan's planar GBRA up to its
  // shadows: they read its alpha alone, and only the part of the picture
  // the overlay shows is repacked to RGBA (the same bytes, fewer of them).
  f.planar_content = f.shadow_fraction > 0 && c.background && !read_webcam_effect(*c.clip) && f.border.empty() &&
                     tail == "format=rgba[" + f.content_label + "]";
  f.chains = {
      head + (f.planar_content ? ",format=gbrap[" : ",format=rgba[") + l + "-rounded-source]",
      "[" + l + "-rounded-source]split=2[" + l + "-rounded-color][" + l + "-rounded-alpha-source]",
      "[" + l + "-rounded-alpha-source]alphaextract[" + l + "-rounded-original-alpha]",
      "color=c=white:s=" + std::to_string(s.minimum_width) + "x" + std::to_string(s.minimum_height) + ":r=" +
          v.frame_rate_text + ":d=" + duration + ",format=gray,trim=end_frame=1,geq=lum='255*(" + *small +
          ")',pad=" + canvas + ":(ow-iw)/2:(oh-ih)/2:color=black,tpad=stop_mode=clone:stop_duration=" + duration +
          start_suffix + ",zoompan=z='" + zoom + "':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=" +
          std::to_string(s.canvas_width) + "x" + std::to_string(s.canvas_height) + ":fps=" + v.frame_rate_text +
          ",setpts=PTS-STARTPTS+" + c.start_text + "/TB[" + l + "-rounded-mask]",
      "[" + l + "-rounded-original-alpha][" + l + "-rounded-mask]blend=all_mode=multiply[" + l +
          "-rounded-combined-alpha]",
      "[" + l + "-rounded-color][" + l + "-rounded-combined-alpha]alphamerge[" + l + "-rounded-output]",
      "[" + l + "-rounded-output]" + tail};
  if (f.planar_content) {
    f.chains.pop_back();
    f.chains.back() = "[" + l + "-rounded-color][" + l + "-rounded-combined-alpha]alphamerge[" + l + "-content]";
  }
}

}  // namespace

ClipFraming clip_framing(const ExportValues& v, const ClipValues& c, const std::string& source,
                         const ClipGeometry& g, const ClipScaling& s, const json::Value* owner) {
  ClipFraming f;
  const std::string& l = s.label;
  f.shadow_fraction = clip_shadow_fraction(c);
  // A shadowed clip's picture is the content the shadow chains pad and
  // stack; an unshadowed one is final here.
  f.content_label = f.shadow_fraction > 0 ? l + "-content" : l;
  if (c.background && !read_webcam_effect(*c.clip)) f.border = border_strokes(v.layout_scale, *c.background);
  f.framed_label = f.border.empty() ? f.content_label : l + "-unframed";
  const auto blend = clip_blend_mode(*c.clip);
  if ((!f.border.empty() || f.shadow_fraction > 0) && c.background && !read_webcam_effect(*c.clip) &&
      !has_person_matte_effect(*c.clip) && blend.ok() && !blend.value())
    f.ring_fades = cross_dissolve_fades(c);
  const std::string tail = rotate_filter(g.rotation) + "format=rgba" + opacity_filter(g, owner) +
                           (f.ring_fades.empty() ? cross_dissolve_fades(c) : "") + "[" + f.framed_label + "]";
  f.finish = tail;
  auto cropped = [&](const std::string& size_text, double size, std::uint64_t asset) {
    return g.keyframed_crop_mask ? "((" + size_text + ")*" + std::to_string(asset) + ")"
                                 : fixed_text(static_cast<double>(asset) * size, 9);
  };
  const std::string sw = rename_time_variable(
      "ceil(" + cropped(g.crop_width, g.crop_width_number, c.asset_width) + "*(" + g.scale_x + ")/2-0.0001)*2", "T");
  const std::string sh = rename_time_variable(
      "ceil(" + cropped(g.crop_height, g.crop_height_number, c.asset_height) + "*(" + g.scale_y + ")/2-0.0001)*2", "T");
  const double radius = clip_corner_radius(v, c);
  f.corner_radius = radius;
  f.scaled_width = sw;
  f.scaled_height = sh;
  std::optional<std::string> mask = rounded_rect_mask_expression(radius, sw, sh);
  if (g.crop_offset_x && g.crop_offset_y) {
    // The visible window moves inside the frame; the corners follow it.
    const auto [cx, cy] = mask_centre_expressions(*g.crop_offset_x, *g.crop_offset_y, g.scale_x, g.scale_y);
    f.mask_centre_x = cx;
    f.mask_centre_y = cy;
    if (mask) mask = place_mask_centre(cx, cy, *mask);
  }
  // A held mask would replace the matte's alpha on every frame.
  const bool matte = has_person_matte_effect(*c.clip);
  const bool zoompan = !g.scale_keyed && g.animated_scale;
  const bool still = !(matte || g.keyframed_crop_mask || g.scale_keyed || g.animated_scale) && mask;
  const bool stabilized = zoompan && !g.keyframed_crop_mask && mask;
  const std::string head = source + s.retime_filter + "," + g.crop_filter + "," + s.scale_chain;
  if (still) {
    static_mask_chains(l, head, *mask, seconds_text(c.duration_us), f);
    return f;
  }
  if (stabilized) {
    stabilized_mask_chains(v, c, g, s, head, f);
    return f;
  }
  const std::string alpha_factor =
      mask ? ",format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='alpha(X,Y)*(" + *mask + ")'" : "";
  f.shaped = matte && c.background && !read_webcam_effect(*c.clip) &&
             !(!f.border.empty() && is_soft_border_style(c.background->borderStyle)) &&
             (f.shadow_fraction > 0 || !f.border.empty());
  if (f.shaped) shaped_chains(c, g, owner, mask, head, f);
  else f.chains = {head + alpha_factor + "," + tail};
  return f;
}

}  // namespace vexlo::nle::export_plan
