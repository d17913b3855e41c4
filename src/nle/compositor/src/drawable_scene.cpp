// What the CPU compositor of this build draws exactly, checked on the frame
// scene: anything beyond it is refused before a frame is encoded, with a
// text that names it, instead of being drawn differently from the editor.
#include <algorithm>

#include "plan_internal.h"
#include "vexlo/nle/compositor/frame_compositor.h"
#include "vexlo/nle/document/scene.h"

namespace vexlo::nle {

namespace {

// The argument is a noun phrase set into a sentence: "captions" gives "D3D11 CPU compositor does
// not draw captions yet".
Error not_drawn(const std::string& what) { return route_refusal("D3D11 CPU compositor does not draw " + what + " yet"); }

// Checks what holds for the whole plan, whatever the time. The first match is the one named, even
// when several apply. For blend modes the mere presence of an entry for the primary clip refuses;
// its value is not looked at.
Status check_plan_layers(const D3d11ExportPlan& plan) {
  if (!plan.imageOverlays.empty()) return not_drawn("image overlays");
  if (plan.captionRasters.is_array() && !plan.captionRasters.empty()) return not_drawn("captions");
  if (plan.cursorTelemetry) return not_drawn("the exact cursor");
  if (plan.hasSourceFilters) return not_drawn("source filters or colour adjustments");
  if (plan.hasPersonMatte) return not_drawn("person mattes");
  if (plan.staticImageBackground) return not_drawn("image backgrounds");
  if (!plan.auxiliarySources.empty()) return not_drawn("webcam layers");
  if (plan.blendModes.count(plan.primaryClipId) != 0) return not_drawn("blend modes");
  return {};
}

// Styling that is present but switched off passes, as does a background of type "sequence". A
// cursor refuses only with a telemetry asset and with either the cursor or its clicks turned on.
Status check_primary_layer(const StyledLayer& layer) {
  if (layer.transitionColor) return not_drawn("transition colours");
  if (layer.background && layer.background->enabled && layer.background->backgroundType != "sequence")
    return not_drawn(layer.background->backgroundType + " backgrounds");
  if (layer.border && layer.border->enabled) return not_drawn("housings");
  if (layer.shadowStyle) return not_drawn("shadows");
  if (layer.watercolor) return not_drawn("watercolour housings");
  if (layer.webcam) return not_drawn("webcam layers");
  if (layer.cursor && !layer.cursor->telemetryAssetId.empty() && (layer.cursor->showCursor || layer.cursor->clicksEnabled))
    return not_drawn("the exact cursor");
  return {};
}

}  // namespace

Status check_drawable_frame_scene(const D3d11ExportPlan& plan, std::uint64_t time_us) {
  VX_TRY(check_plan_layers(plan));
  // The time is capped at INT64_MAX before the cast, so a huge unsigned value cannot turn into a
  // negative time.
  auto scene = evaluate_sequence_scene(plan.document, plan.sequenceId,
                                       static_cast<std::int64_t>(std::min<std::uint64_t>(time_us, INT64_MAX)), "export");
  if (!scene.ok()) return route_refusal("evaluate D3D11 FrameScene: " + scene.error().message);
  const StyledLayer* primary = nullptr;
  // Captions and excluded clips are skipped. Of the rest exactly one layer may remain, matching
  // the primary by both clip and asset; a second match, a stranger or none at all is refused.
  for (const StyledLayer& layer : scene->layers) {
    if (layer.trackKind == "caption") continue;
    if (std::find(plan.excludedClipIds.begin(), plan.excludedClipIds.end(), layer.clipId) != plan.excludedClipIds.end())
      continue;
    if (layer.clipId == plan.primaryClipId && layer.assetId == plan.primaryAssetId) {
      if (primary != nullptr) return route_refusal("D3D11 FrameScene duplicated the primary visual layer");
      primary = &layer;
      continue;
    }
    return not_drawn("the layer of clip " + layer.clipId);
  }
  if (primary == nullptr) return route_refusal("D3D11 FrameScene primary visual layer is missing");
  return check_primary_layer(*primary);
}

Status plan_internal::probe_frame_scene(const D3d11ExportPlan& plan, std::uint64_t time_us) {
  return check_drawable_frame_scene(plan, time_us);
}

}  // namespace vexlo::nle
