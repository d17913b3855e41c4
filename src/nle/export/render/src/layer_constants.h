#pragma once
// One evaluated layer turned into the parameters of its draw: where the card
// lands on the output (with the snapping that keeps it on the even pixel
// grid the FFmpeg route scales to), its crop, corner radius, housing,
// shadows, backdrop, opacity and blend mode.

#include <cstdint>

#include "frame_scene.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/export/render/export_plan.h"
#include "vexlo/nle/document/scene.h"

namespace vexlo::nle::export_render {

// `exact` asks for fractional (unsnapped) geometry, as image overlays use.
Result<SceneConstants> build_layer_constants(const CompositorExportPlan& plan, const StyledLayer& layer,
                                             std::uint32_t source_width, std::uint32_t source_height,
                                             std::uint32_t output_width, std::uint32_t output_height,
                                             std::uint64_t time_us, bool exact);

// Whether the layer needs the full layer kernel rather than the plain
// placement of a recording on a flat colour.
bool layer_needs_card_kernel(const CompositorExportPlan& plan, const StyledLayer& layer);

}  // namespace vexlo::nle::export_render
