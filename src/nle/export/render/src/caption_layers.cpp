/*
 * Turns the document's caption pictures into pixels on the output frame. Validation runs on the
 * whole list and refuses the route; decoding waits until a raster is first visible, so a bad
 * picture surfaces as a render error while drawing. For each visible raster, draw takes the
 * decoded picture from a cache keyed by list index, works out its animated placement and hands
 * both to the caption kernel. Because the cache knows a raster by its index alone, one
 * CaptionLayers must be given the same list, at the same frame size, from call to call.
 */
#include "caption_layers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "scene_kernel.h"
#include "still_image.h"
#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/base64.h"
#include "vexlo/nle/captions/caption_motion.h"

namespace vexlo::nle::export_render {

using vexlo::nle::captions::CaptionAnimationState;
using vexlo::nle::captions::CaptionRaster;
using vexlo::nle::captions::CaptionRasterProblem;
using vexlo::nle::captions::check_caption_raster_list;
using vexlo::nle::captions::evaluate_caption_animation;
using vexlo::nle::captions::legacy_caption_motion;
using vexlo::nle::captions::read_caption_rasters;

namespace {

Error render_error(std::string message) { return make_error("D3D11_EXPORT_RENDER", std::move(message)); }

// Half-open: a raster ending at t is already gone when the next one starts at t, so the two do not
// overlap for a frame.
bool visible(const CaptionRaster& r, std::uint64_t t) { return t >= r.startUs && t < r.endUs; }

// Truncated toward zero, negative and NaN giving 0, large values saturating.
std::uint32_t side_of(float v) {
  if (!(v > 0)) return 0;
  // The literal rounds to 2^32 as a float, so whatever reaches the cast fits and the conversion is
  // defined.
  if (v >= 4294967295.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(v);
}

// The picture must match its rectangle's truncated size, so a width of 320.7 needs a PNG 320
// pixels wide, and must fit in the frame. The result is premultiplied because draw_caption_pass
// adds its colour without multiplying by the picture's own alpha.
Result<BgraFrame> decode_caption(const CaptionRaster& r, std::uint32_t width, std::uint32_t height) {
  auto bytes = decode_base64_strict(r.png);
  if (!bytes.ok()) return render_error(bytes.error().message);
  auto image = capture::decode_image_as(*bytes, capture::ImageFormat::Png);
  if (!image.ok()) return render_error(image.error().message);
  if (image->width != side_of(r.rect[2]) || image->height != side_of(r.rect[3]) || image->width > width ||
      image->height > height)
    return render_error("Caption texture dimensions do not match output");
  return premultiplied_bgra(*image);
}

}  // namespace

Result<std::vector<CaptionRaster>> validate_caption_rasters(const json::Value& document) {
  auto list = read_caption_rasters(document);
  if (!list.ok()) return route_refusal("Invalid Vaderaziz caption textures: " + list.error().message, RefusedThing::Captions);
  if (const auto problem = check_caption_raster_list(*list)) {
    switch (*problem) {
      case CaptionRasterProblem::Budget: return route_refusal("Vaderaziz caption texture budget exceeded", RefusedThing::Captions);
      case CaptionRasterProblem::Geometry: return route_refusal("Invalid Vaderaziz caption geometry/timing", RefusedThing::Captions);
      case CaptionRasterProblem::Overlap:
        return route_refusal("Vaderaziz supports at most 16 simultaneous caption layers", RefusedThing::Captions);
    }
  }
  return list;
}

CaptionPlacement place_caption(const CaptionRaster& r, std::uint64_t t, double render_scale) {
  const double now = static_cast<double>(t);
  // Subtracting as doubles lets a time before ageStartUs or after ageEndUs go negative instead of
  // wrapping around. Speed stretches the animation clock: at speed 2, 100 ms after ageStartUs
  // counts as 200 ms.
  const double entered = r.speed * (now - static_cast<double>(r.ageStartUs));
  const double leaving = r.speed * (static_cast<double>(r.ageEndUs) - now);
  // A raster without its own motion uses the fixed built-in one of its
  // animation name.
  const CaptionAnimationState a =
      evaluate_caption_animation(r.motion ? *r.motion : legacy_caption_motion(r.animation), entered, leaving);
  double scale = a.scale, ox = a.offsetX * render_scale, oy = a.offsetY * render_scale;
  double px = r.pivot[0], py = r.pivot[1];
  if (r.pop) {
    const double b = std::clamp(r.speed * (now - static_cast<double>(r.pop->startUs)) / r.pop->durationUs, 0.0, 1.0);
    // Half a sine wave: a peak of 1.2 gives 1 at the start and 1.2 halfway. The end is set to
    // exactly 1 because sin(pi) is not exactly 0 in floating point.
    const double bump = b < 1 ? 1 + (r.pop->peak - 1) * std::sin(std::numbers::pi * b) : 1;
    // The bump about the pop's pivot and the animation's scale about the
    // raster's pivot, folded into one scale about the pop's pivot.
    const double qx = r.pop->pivot[0], qy = r.pop->pivot[1];
    const double s = scale * bump;
    // Uses the old scale and pivot, so it must run before they are overwritten. With scale 2, bump
    // 1.5, q 100, p 40 and no offset, s is 3 and ox becomes 60: the point at 100 lands on 160,
    // just as bumping about 100 and then scaling about 40 would put it.
    ox = (qx - bump * qx - px) * scale + ox + px - (1 - s) * qx;
    oy = (qy - bump * qy - py) * scale + oy + py - (1 - s) * qy;
    scale = s;
    px = qx;
    py = qy;
  }
  return {float(a.opacity), float(scale), float(ox), float(oy), float(px), float(py)};
}

Status CaptionLayers::draw(const std::vector<CaptionRaster>& rasters, std::uint64_t t, double render_scale,
                           BgraFrame& frame) {
  // Runs before drawing, so pictures that have expired are released before new ones are decoded.
  std::erase_if(cache_, [&](const auto& entry) { return entry.first >= rasters.size() || !visible(rasters[entry.first], t); });
  for (std::size_t i = 0; i < rasters.size(); ++i) {
    const CaptionRaster& r = rasters[i];
    if (!visible(r, t)) continue;
    auto cached = cache_.find(i);
    if (cached == cache_.end()) {
      // A failed decode returns before anything is cached, leaving rasters drawn earlier in this
      // call on the frame.
      VX_ASSIGN_OR_RETURN(BgraFrame picture, decode_caption(r, frame.width, frame.height));
      cached = cache_.emplace(i, std::move(picture)).first;
    }
    const CaptionPlacement p = place_caption(r, t, render_scale);
    SceneConstants scene = default_scene(float(frame.width), float(frame.height));
    scene.sourceRect = {r.rect[0], r.rect[1], r.rect[2], r.rect[3]};
    scene.captionPolicy = {1, 0, 0, 0};
    // The vertical offset goes before the horizontal one, because draw_caption_pass reads x from w
    // and y from z.
    scene.cursorStyle = {p.opacity, p.scale, p.offsetY, p.offsetX};
    scene.cursorPivot = {p.pivotX, p.pivotY, 0, 0};
    draw_caption_pass(scene, texture_of(cached->second), frame);
  }
  return {};
}

}  // namespace vexlo::nle::export_render
