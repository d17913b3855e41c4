// What the CPU compositor of this build draws exactly, checked on the frame
// scene: the primary card with its colour, gradient, still or video
// backdrop, padding, corners, housing, shadows, opacity and blend mode, its
// source filters and colour adjustment and person matte, the exact cursor
// with its ring clicks, the plain webcam, image overlays and captions.
// Anything beyond it is refused before a frame is encoded, with a text that
// names it, instead of being drawn differently from the editor.
#include <algorithm>
#include <cmath>

#include "cursor_raster.h"
#include "plan_internal.h"
#include "vexlo/nle/export/render/frame_compositor.h"
#include "vexlo/nle/document/scene.h"

namespace vexlo::nle::export_render {

namespace {

Status check_plan_layers(const CompositorExportPlan& plan) {
  if (plan.hasPersonMatte && !plan.personMatte) return route_refusal("Compositor person matte plan is missing");
  return {};
}

}  // namespace

// Judges a webcam that comes from an auxiliary source. It must be shown, fully opaque to within
// 1e-9 and free of the listed decorations. Its refusals carry the Camera tag, unlike the untagged
// ones for the cursor.
Status check_webcam_layer(const StyledLayer& layer) {
  if (!layer.webcam) return route_refusal("D3D11 auxiliary webcam lost its typed FrameScene primitive", RefusedThing::Camera);
  if (!layer.webcam->show || layer.webcam->footage != "none" || layer.transitionColor || layer.background ||
      layer.border || layer.watercolor || layer.cursor || std::abs(layer.opacity - 1) > 1e-9)
    return route_refusal("D3D11 webcam FrameScene left the exact plain subset", RefusedThing::Camera);
  return {};
}

namespace {

Error unsupported_primitive() { return route_refusal("D3D11 FrameScene contains an unsupported visual primitive"); }

Status check_cursor(const CompositorExportPlan& plan, const CursorClickParameters& cursor) {
  // This stands before the showCursor test, so a click style other than ring is refused even when
  // the pointer itself is hidden. The raster and telemetry tests below concern a shown pointer
  // alone.
  if (cursor.clicksEnabled && cursor.clickStyle != "ring")
    return route_refusal("D3D11 exact cursor route supports only the parity-proven ring click");
  if (!cursor.showCursor) return {};
  if (!cursor_raster_contract_holds(cursor.style, cursor.scale, 1, cursor.motionBlur))
    return route_refusal("D3D11 FrameScene cursor has no exact native raster ABI");
  if (!plan.cursorTelemetry) return route_refusal("D3D11 FrameScene cursor telemetry is unavailable");
  // The plan holds telemetry for one asset. If the evaluated scene names another, drawing would
  // put one recording's pointer on a different recording.
  if (cursor.telemetryAssetId != plan.cursorTelemetry->assetId)
    return route_refusal("D3D11 FrameScene cursor telemetry identity changed");
  return {};
}

// Checks the one layer that carries the main footage, after the caller has settled which layer
// that is. The first rule that fails decides the refusal text, so the order of the tests is
// visible to the user.
Status check_primary_layer(const CompositorExportPlan& plan, const StyledLayer& layer) {
  const bool background = layer.background && layer.background->enabled;
  if (layer.trackKind != "overlay" && layer.trackKind != "video") return unsupported_primitive();
  if (layer.transitionColor)
    return route_refusal("D3D11 FrameScene contains an unsupported visual primitive", RefusedThing::Transition);
  // The small excess over 1 admits rounding from evaluation. NaN needs the isfinite test, since it
  // would pass both comparisons.
  if (!std::isfinite(layer.opacity) || layer.opacity < 0 || layer.opacity > 1.000000001) return unsupported_primitive();
  // Translucency is accepted for a bare card or one on a "sequence" backdrop. At opacity 0.5 a
  // shadow is refused here, while at 0.9999999995 the layer counts as opaque and this rule does
  // not apply.
  if (layer.opacity < 0.999999999 && (layer.shadowStyle || layer.border || layer.webcam ||
                                      (background && layer.background->backgroundType != "sequence")))
    return unsupported_primitive();
  // A webcam card drawn as the primary is drawn only plain.
  if (layer.webcam) {
    if (!layer.webcam->show || layer.webcam->footage != "none" || background || layer.border || layer.watercolor ||
        layer.cursor)
      return route_refusal("D3D11 webcam FrameScene left the exact plain subset", RefusedThing::Camera);
  } else if (layer.cursor) {
    VX_TRY(check_cursor(plan, *layer.cursor));
  }
  const auto& m = layer.matrix;
  const Crop& c = layer.crop;
  // This must run before the comparisons below: each of them is false for NaN, so a NaN crop or
  // matrix would otherwise pass as valid.
  for (const double v : {c.top, c.right, c.bottom, c.left, m[0], m[1], m[2], m[3], m[4], m[5]})
    if (!std::isfinite(v)) return route_refusal("D3D11 FrameScene crop or affine matrix is invalid");
  // Opposite crops that meet leave no picture: left 0.6 with right 0.4 is refused.
  if (c.top + c.bottom >= 1 || c.left + c.right >= 1)
    return route_refusal("D3D11 FrameScene crop or affine matrix is invalid");
  // The determinant of the 2 × 2 part is the factor by which the matrix scales area. Near zero,
  // the card collapses to a line or a point.
  if (std::abs(m[0] * m[4] - m[1] * m[3]) < 1e-9) return route_refusal("D3D11 FrameScene affine matrix is singular");
  if (layer.border) {
    // The column lengths are the scales along the card's two axes, whatever its rotation. The
    // tolerance is 1e-6 for scales up to 1 and grows in proportion above that, so 1 and 1.01 are
    // refused.
    const double sx = std::hypot(m[0], m[3]), sy = std::hypot(m[1], m[4]);
    if (std::abs(sx - sy) > std::max(1.0, std::max(sx, sy)) * 1e-6)
      return route_refusal("D3D11 FrameScene anisotropic housing outset is not implemented");
  }
  if (background) {
    const BackgroundParameters& b = *layer.background;
    const bool video = std::any_of(plan.auxiliarySources.begin(), plan.auxiliarySources.end(),
                                   [](const AuxiliarySource& s) { return s.background; });
    // Image and video backdrops also need their source in the plan, so the type alone is not
    // enough. Blur is tested for two types: a gradient may have 0 to 8, and a sequence must have
    // none.
    const bool accepted = b.backgroundType == "color" || (b.backgroundType == "image" && plan.staticImageBackground) ||
                          (b.backgroundType == "video" && video) ||
                          (b.backgroundType == "gradient" && b.backgroundBlur >= 0 && b.backgroundBlur <= 8) ||
                          (b.backgroundType == "sequence" && std::abs(b.backgroundBlur) <= 1e-9);
    if (!accepted) return route_refusal("D3D11 FrameScene background primitive is unsupported");
  }
  if (layer.border) {
    const std::string& st = layer.border->style;
    if (!layer.border->enabled ||
        (st != "light-glass" && st != "dark-glass" && st != "liquid-glass" && st != "watercolor"))
      return route_refusal("D3D11 FrameScene housing primitive is unsupported");
  }
  // A webcam may cast the shadow only when the primary layer is itself a webcam card.
  if (layer.shadowStyle && layer.shadowStyle->target != "housing" && layer.shadowStyle->target != "frame" &&
      !(layer.shadowStyle->target == "webcam" && layer.webcam))
    return route_refusal("D3D11 FrameScene shadow caster is unsupported");
  return {};
}

}  // namespace

// Evaluates the scene at one time and requires each of its layers to have an owner in the plan. A
// layer that nothing claims is refused rather than left out of the picture. One call says nothing
// about other times, where different clips may be active.
Status check_drawable_frame_scene(const CompositorExportPlan& plan, std::uint64_t time_us) {
  VX_TRY(check_plan_layers(plan));
  // A time at or past the end reads the sequence's last microsecond.
  const std::uint64_t last = plan.sequenceDurationUs == 0 ? 0 : plan.sequenceDurationUs - 1;
  // The INT64_MAX bound keeps the cast to a signed time from turning negative.
  const std::uint64_t at = std::min<std::uint64_t>(std::min(time_us, last), INT64_MAX);
  auto scene = evaluate_sequence_scene(plan.document, plan.sequenceId, static_cast<std::int64_t>(at), "export");
  if (!scene.ok()) return route_refusal("evaluate D3D11 FrameScene: " + scene.error().message);
  if (scene->width != plan.canvasWidth || scene->height != plan.canvasHeight)
    return route_refusal("D3D11 FrameScene output raster changed");
  const StyledLayer* primary = nullptr;
  // The order of these claims matters. Background clips are recognised by clip id before auxiliary
  // sources are matched by asset id; the other way round, a backdrop could match its own source by
  // asset and be judged as a webcam.
  for (const StyledLayer& layer : scene->layers) {
    if (layer.trackKind == "caption") continue;
    if (std::find(plan.excludedClipIds.begin(), plan.excludedClipIds.end(), layer.clipId) != plan.excludedClipIds.end())
      continue;
    if (std::any_of(plan.imageOverlays.begin(), plan.imageOverlays.end(),
                    [&](const ImageOverlay& o) { return o.clipId == layer.clipId; }))
      continue;
    if (std::any_of(plan.auxiliarySources.begin(), plan.auxiliarySources.end(),
                    [&](const AuxiliarySource& a) { return a.background && a.clipId == layer.clipId; }))
      continue;  // the clip that times the background video is drawn as the backdrop
    if (std::any_of(plan.auxiliarySources.begin(), plan.auxiliarySources.end(),
                    [&](const AuxiliarySource& a) { return a.assetId == layer.assetId; })) {
      VX_TRY(check_webcam_layer(layer));
      continue;
    }
    // Both ids must agree. The planned clip showing a different asset falls through to the refusal
    // below.
    if (layer.clipId == plan.primaryClipId && layer.assetId == plan.primaryAssetId) {
      if (primary != nullptr) return route_refusal("D3D11 FrameScene duplicated the primary visual layer");
      primary = &layer;
      continue;
    }
    return route_refusal("D3D11 FrameScene contains an unowned visual layer", RefusedThing::Layers);
  }
  // Reached when no layer matched, for example because the primary's clip is also on the excluded
  // list.
  if (primary == nullptr) return route_refusal("D3D11 FrameScene primary visual layer disappeared");
  return check_primary_layer(plan, *primary);
}

Status plan_internal::probe_frame_scene(const CompositorExportPlan& plan, std::uint64_t time_us) {
  return check_drawable_frame_scene(plan, time_us);
}

}  // namespace vexlo::nle::export_render
