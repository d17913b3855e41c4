/*
 * Turns a clip's crop, scale, position, rotation and opacity into filter expression text, along
 * with the plain numbers the framing step needs. The opacity expression is built first because the
 * masked crop writes it into its own filter. One of three crops then follows: a fixed rectangle, a
 * panning window of constant size, or an alpha mask over the uncut content. The choice between the
 * last two is made per axis, and one axis whose size changes sends both to the mask.
 */
#include "vexlo/nle/export/plan/clip_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "effect_views.h"
#include "vexlo/nle/document/lenient_values.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_inputs.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/zoom_expression.h"

namespace vexlo::nle::export_plan {
namespace {

using namespace plan_detail;

std::string nine(double v) { return fixed_text(v, 9); }

// A side of the clip's own crop, by its key in the clip's `crop`.
double crop_side(const json::Value& clip, std::string_view key) {
  const Crop crop = lenient_crop(clip);
  return key == "top" ? crop.top : key == "right" ? crop.right : key == "bottom" ? crop.bottom : crop.left;
}

// Binds the owning effect and the time origin once, so the parameters read through it share one
// clock. The owner is borrowed and may be null.
struct Keyed {
  const json::Value* owner;
  std::uint64_t origin_us;
  Result<std::string> operator()(std::string_view name, double fallback) const {
    return keyframed_parameter_expression(owner, name, fallback, origin_us);
  }
};

// Follows the order of the scale expressions: absolute value, clamp, then factor. A scale of -2
// with factor 0.5 gives 1, and 0 gives 0.005.
double scale_extreme(double value, double factor) { return std::clamp(std::fabs(value), 0.01, 32.0) * factor; }

// Leaves the picture at the size of the capture content and clears the alpha outside the keyed
// edges, since the cut changes from frame to frame. g.opacity_expression must already be set. A
// source width or height that is missing or zero is an error.
Status keyframed_crop_mask(const ExportValues& v, const ClipValues& c, const Keyed& keyed, ClipGeometry& g) {
  const json::Value* asset_value = v.document != nullptr ? lenient_asset_value(*v.document, c.asset_id) : nullptr;
  const Asset asset = asset_value != nullptr ? lenient_asset(*asset_value) : Asset{};
  if (asset.width.value_or(0) == 0 || asset.height.value_or(0) == 0) return plan_error("Dynamic crop requires probed source dimensions");
  const std::uint64_t aw = *asset.width, ah = *asset.height;
  const json::Value& clip = *c.clip;
  auto side = [&](const char* name, const char* key) -> Result<std::string> {
    VX_ASSIGN_OR_RETURN(std::string e, keyed(name, crop_side(clip, key)));
    // The limit applies to the interpolated value on each frame, not just to the values stored in
    // the keys.
    return "clip(" + e + ",0,0.95)";
  };
  VX_ASSIGN_OR_RETURN(std::string t, side("cropTop", "top"));
  VX_ASSIGN_OR_RETURN(std::string r, side("cropRight", "right"));
  VX_ASSIGN_OR_RETURN(std::string b, side("cropBottom", "bottom"));
  VX_ASSIGN_OR_RETURN(std::string l, side("cropLeft", "left"));
  // Opposite sides that together reach 0.99 are shrunk in proportion, so a hundredth of the axis
  // stays visible. Sides of 0.6 and 0.6 give 1.2 / 0.99 = 1.2121, and each becomes 0.495.
  auto divisor = [](const std::string& a, const std::string& z) {
    return "if(gte((" + a + ")+(" + z + "),0.99),((" + a + ")+(" + z + "))/0.99,1)";
  };
  const std::string dh = divisor(l, r);
  const std::string dv = divisor(t, b);
  const std::string ln = "(" + l + ")/(" + dh + ")";
  const std::string rn = "(" + r + ")/(" + dh + ")";
  const std::string tn = "(" + t + ")/(" + dv + ")";
  const std::string bn = "(" + b + ")/(" + dv + ")";
  // geq names its time T, so only the text placed inside it is renamed. The sizes stored below
  // keep the usual variable, and clip_framing renames them where it needs to.
  auto tf = [](const std::string& e) { return rename_time_variable(e, "T"); };
  const CaptureContentRect& rect = c.capture_content;
  // The crop runs first, so W and H in geq are the content's size and the keyed fractions are
  // relative to it. With W = 1000, left 0.1 and right 0.2, columns 100 to 799 stay.
  g.crop_filter = "crop=iw*" + nine(rect.width) + ":ih*" + nine(rect.height) + ":iw*" + nine(rect.left) + ":ih*" +
                  nine(rect.top) + ",format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='alpha(X,Y)*clip(" +
                  tf(g.opacity_expression) + ",0,1)*gte(X,(" + tf(ln) + ")*W)*lt(X,(1-(" + tf(rn) + "))*W)*gte(Y,(" +
                  tf(tn) + ")*H)*lt(Y,(1-(" + tf(bn) + "))*H)'";
  // How far the visible window's centre lies from the content's centre, in source pixels. For a
  // 1000 pixel width with left 0.2 and right 0.1 this is 50 to the right. Setting both offsets is
  // what makes clip_framing move its corner mask.
  g.crop_offset_x = "((" + ln + ")-(" + rn + "))*" + std::to_string(aw) + "*" + nine(rect.width) + "/2";
  g.crop_offset_y = "((" + tn + ")-(" + bn + "))*" + std::to_string(ah) + "*" + nine(rect.height) + "/2";
  g.crop_width = "(1-(" + ln + ")-(" + rn + "))*" + nine(rect.width);
  g.crop_height = "(1-(" + tn + ")-(" + bn + "))*" + nine(rect.height);
  g.crop_centre_x = "(" + nine(rect.left) + "+(" + ln + ")*" + nine(rect.width) + "+(" + g.crop_width + ")/2)";
  g.crop_centre_y = "(" + nine(rect.top) + "+(" + tn + ")*" + nine(rect.height) + "+(" + g.crop_height + ")/2)";
  // These numbers hold the whole content, because the mask removes no pixels; the visible size
  // exists only as the expressions above.
  g.crop_width_number = rect.width;
  g.crop_height_number = rect.height;
  g.keyframed_crop_mask = true;
  return {};
}

const json::Value* keyframe_track(const json::Value* owner, std::string_view property) {
  return owner != nullptr ? keyed_property_values(*owner, property) : nullptr;
}

// Everything of a key but its value: its time and its easing.
json::Value key_timing(const json::Value& key) {
  // Works on a copy, so the document's key keeps its value.
  json::Value out = key;
  if (out.is_object()) out.erase("value");
  return out;
}

// The moving window of constant size: its crop filter from the keyed left
// and top edges.
void panning_crop(const ClipValues& c, double wf, double hf, ClipGeometry& g,
                  const std::string& left, const std::string& top) {
  // wf and hf are the visible shares of the content and must hold for the whole clip; only the
  // left and top edges move.
  const CaptureContentRect& r = c.capture_content;
  const double w = static_cast<double>(c.asset_width), h = static_cast<double>(c.asset_height);
  // The inner max keeps the clamp's bounds in order when the asset size is zero.
  auto size = [](double v, double limit) { return std::clamp(std::round(v), 1.0, std::max(limit, 1.0)); };
  const double cw = size(wf * r.width * w, w);
  const double ch = size(hf * r.height * h, h);
  // Rounding the size would shift the window's centre, so half the difference goes into the edge.
  // On a 1001 pixel source with wf 0.5, 500.5 becomes 501 and the correction is -0.25; a left of
  // 0.1 then gives round(99.85) = 100.
  const std::string x = "round(" + nine((wf * r.width * w - cw) / 2 + r.left * w) + "+(" + left + ")*" +
                        nine(r.width * w) + ")";
  const std::string y = "round(" + nine((hf * r.height * h - ch) / 2 + r.top * h) + "+(" + top + ")*" +
                        nine(r.height * h) + ")";
  // RGBA has no subsampled colour planes, so the window can start on odd pixels and move one pixel
  // at a time.
  g.crop_filter = "format=rgba,crop=w=" + shortest_text(cw) + ":h=" + shortest_text(ch) + ":x='" + x + "':y='" + y +
                  "':exact=1";
  g.crop_centre_x = "0.5";
  g.crop_centre_y = "0.5";
  // Derived from the rounded pixels, not from wf, so that multiplying by the asset width gives
  // back the size really cut.
  g.crop_width_number = cw / std::max(w, 1.0);
  g.crop_height_number = ch / std::max(h, 1.0);
  g.crop_width = nine(g.crop_width_number);
  g.crop_height = nine(g.crop_height_number);
}

void static_crop_filter(const ClipValues& c, const json::Value* owner, ClipGeometry& g) {
  const json::Value& clip = *c.clip;
  auto side = [&](const char* name, const char* key) {
    const double base = crop_side(clip, key);
    // The effect's parameter wins over the clip's own crop, which serves as its fallback.
    return owner != nullptr ? effect_parameter_number(owner, name, base) : base;
  };
  const StaticCrop s = static_crop(side("cropLeft", "left"), side("cropTop", "top"), side("cropRight", "right"),
                                   side("cropBottom", "bottom"), c.capture_content);
  g.crop_filter = "crop=iw*" + nine(s.w) + ":ih*" + nine(s.h) + ":iw*" + nine(s.x) + ":ih*" + nine(s.y);
  g.crop_centre_x = nine(s.w * 0.5 + s.x);
  g.crop_centre_y = nine(s.h * 0.5 + s.y);
  g.crop_width = nine(s.w);
  g.crop_height = nine(s.h);
  g.crop_width_number = s.w;
  g.crop_height_number = s.h;
}

}  // namespace

// The share of an axis left visible if it stays constant, otherwise nothing. Two keyed sides
// qualify when their keys match in number, time and easing and have equal sums: left going 0.1 to
// 0.3 while right goes 0.3 to 0.1 always leaves 0.6.
std::optional<double> crop_axis_span(const json::Value* owner, std::string_view first, std::string_view second,
                                     double a, double b) {
  const json::Value* ka = keyframe_track(owner, first);
  const json::Value* kb = keyframe_track(owner, second);
  // Within these limits neither the 0.95 clamp nor the 0.99 shrinking of the other crops would
  // come into play, so the plain difference is the true size.
  auto edge_ok = [](double v) { return v >= 0 && v <= 0.95; };
  if (ka == nullptr && kb == nullptr) {
    if (!edge_ok(a) || !edge_ok(b) || !(a + b < 0.95)) return std::nullopt;
    return 1 - (a + b);
  }
  // One keyed side against an unkeyed one counts as a changing size, even if its keys all hold the
  // same value.
  if (ka == nullptr || kb == nullptr || ka->size() != kb->size()) return std::nullopt;
  std::optional<double> sum;
  for (std::size_t i = 0; i < ka->size(); ++i) {
    if (key_timing((*ka)[i]) != key_timing((*kb)[i])) return std::nullopt;
    const Keyframe key_a = lenient_keyframe((*ka)[i]), key_b = lenient_keyframe((*kb)[i]);
    const std::optional<double> va = lenient::finite_number(&key_a.value);
    const std::optional<double> vb = lenient::finite_number(&key_b.value);
    if (!va || !vb || !edge_ok(*va) || !edge_ok(*vb) || !(*va + *vb < 0.95)) return std::nullopt;
    // Each sum is compared with the key before it, and the last one gives the result.
    if (sum && std::fabs(*sum - (*va + *vb)) > 1e-7) return std::nullopt;
    sum = *va + *vb;
  }
  return 1 - *sum;
}

// Gives the rectangle as fractions of the full source frame, with the sides taken relative to the
// capture content.
StaticCrop static_crop(double left, double top, double right, double bottom, const CaptureContentRect& r) {
  // Clamping alone would let NaN through, so a side that is not finite counts as no crop.
  auto clamp_side = [](double v) { return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 0.95); };
  left = clamp_side(left);
  top = clamp_side(top);
  right = clamp_side(right);
  bottom = clamp_side(bottom);
  const double hz = left + right >= 0.99 ? (left + right) / 0.99 : 1;
  const double vz = top + bottom >= 0.99 ? (top + bottom) / 0.99 : 1;
  StaticCrop s;
  s.x = r.left + (left / hz) * r.width;
  const double right_edge = r.left + (1 - right / hz) * r.width;
  // Equal to right_edge - s.x in exact arithmetic, but the grouping can round differently. Left
  // 0.1 and right 0.2 on full content give x 0.1 and width 0.7.
  s.w = (right_edge - 1) + (1 - s.x);
  s.y = r.top + (top / vz) * r.height;
  const double bottom_edge = r.top + (1 - bottom / vz) * r.height;
  s.h = (bottom_edge - 1) + (1 - s.y);
  return s;
}

// Rounds up to an even size of at least 2: 101 becomes 102, while 0.5 and negative values become
// 2.
std::uint64_t even_size(double v) {
  const double e = std::max(2.0, std::ceil(v / 2) * 2);
  if (std::isnan(e)) return 2;
  // Converting a double this large to the integer type would be undefined, so it saturates.
  if (e >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(e);
}

Result<ClipGeometry> clip_geometry(const ExportValues& v, const ClipValues& c) {
  const json::Value& clip = *c.clip;
  const json::Value* owner = keyframe_owner_effect(clip_effect_values(clip));
  const Keyed keyed{owner, c.effect_origin_us};
  ClipGeometry g;
  g.opacity = std::clamp(lenient_opacity(clip), 0.0, 1.0);
  VX_ASSIGN_OR_RETURN(g.opacity_expression, keyed("opacity", g.opacity));
  g.opacity_keyed = owner != nullptr && has_keyframed_opacity(owner);
  // A crop rectangle whose size changes is cut per frame as an alpha mask.
  if (owner != nullptr && has_keyframed_crop(owner)) {
    const json::Value& clip = *c.clip;
    auto side = [&](const char* name, const char* key) {
      return effect_parameter_number(owner, name, crop_side(clip, key));
    };
    // A zoom moves the picture itself; its crop stays the general mask.
    const bool zoomed = first_enabled_zoom_effect(clip_effect_values(clip)) != nullptr;
    // An axis without keys still gets a span, so a crop that pans only sideways qualifies: top and
    // bottom fixed at 0.1 give hf 0.8.
    const std::optional<double> wf =
        zoomed ? std::nullopt : crop_axis_span(owner, "cropLeft", "cropRight", side("cropLeft", "left"),
                                               side("cropRight", "right"));
    const std::optional<double> hf =
        zoomed ? std::nullopt : crop_axis_span(owner, "cropTop", "cropBottom", side("cropTop", "top"),
                                               side("cropBottom", "bottom"));
    if (wf && hf) {
      VX_ASSIGN_OR_RETURN(std::string left, keyed("cropLeft", lenient_crop(clip).left));
      VX_ASSIGN_OR_RETURN(std::string top, keyed("cropTop", lenient_crop(clip).top));
      panning_crop(c, *wf, *hf, g, left, top);
    } else {
      VX_TRY(keyframed_crop_mask(v, c, keyed, g));
    }
  } else {
    static_crop_filter(c, owner, g);
  }
  const Transform own = lenient_transform(clip);
  const double sx = std::clamp(std::fabs(own.scaleX), 0.01, 32.0);
  const double sy = std::clamp(std::fabs(own.scaleY), 0.01, 32.0);
  // Footage read smaller is scaled up by as much more.
  const double hf = v.horizontal_factor * c.source_factor_x, vf = v.vertical_factor * c.source_factor_y;
  g.largest_scale_x = scale_extreme(keyframed_parameter_max(owner, "scaleX", sx), hf);
  g.largest_scale_y = scale_extreme(keyframed_parameter_max(owner, "scaleY", sy), vf);
  g.smallest_scale_x = scale_extreme(keyframed_parameter_min(owner, "scaleX", sx), hf);
  g.smallest_scale_y = scale_extreme(keyframed_parameter_min(owner, "scaleY", sy), vf);
  // A track on either axis is enough, and it keeps clip_framing from using a mask drawn only once.
  g.scale_keyed = effect_has_keyframe_track(owner, "scaleX") || effect_has_keyframe_track(owner, "scaleY");
  VX_ASSIGN_OR_RETURN(std::string scale_x, keyed("scaleX", sx));
  VX_ASSIGN_OR_RETURN(std::string scale_y, keyed("scaleY", sy));
  // Clamped again inside the expression, because keys can hold values outside the range.
  g.scale_x = "(clip(abs(" + scale_x + "),0.01,32)*" + nine(hf) + ")";
  g.scale_y = "(clip(abs(" + scale_y + "),0.01,32)*" + nine(vf) + ")";
  VX_ASSIGN_OR_RETURN(std::string px, keyed("positionX", own.positionX));
  VX_ASSIGN_OR_RETURN(std::string py, keyed("positionY", own.positionY));
  // The source factors are left out on purpose: reading footage smaller changes its pixels, not
  // how far it moves in the output.
  g.position_x = "(" + px + ")*" + nine(v.horizontal_factor);
  g.position_y = "(" + py + ")*" + nine(v.vertical_factor);
  const double rotation = own.rotation;
  VX_ASSIGN_OR_RETURN(std::string rot, keyed("rotation", rotation));
  // rotate_filter recognises a zero rotation by this exact text, so changing its form would bring
  // back the rotation pass for upright clips.
  g.rotation = "(" + rot + ")*PI/180";
  const double static_rotation = owner != nullptr ? effect_parameter_number(owner, "rotation", rotation) : rotation;
  // A keyed rotation is never counted as zero, even if every key holds 0.
  g.rotation_zero = !effect_has_keyframe_track(owner, "rotation") && std::fabs(static_rotation) < 1e-6;
  return g;
}

}  // namespace vexlo::nle::export_plan
