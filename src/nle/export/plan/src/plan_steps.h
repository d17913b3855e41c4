#pragma once
// The stages of one plan, in build order.

#include <optional>
#include <iterator>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/nle/export/plan/clip_chains.h"
#include "vexlo/nle/export/plan/export_plan.h"

namespace vexlo::nle::export_plan::plan_detail {

inline void append_all(std::vector<std::string>& to, std::vector<std::string> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The sequence, its geometry, rate, frame count, background colour, solo
// state, zoom reaction and presentation background.
Result<ExportValues> fix_export_values(const json::Value& export_document, const ExportPlanInputs& inputs);
// The clips that will take a glass branch (the shared rule).
std::uint64_t count_liquid_glass_clips(const ExportValues& values);
// The background chain with its inputs, base blur and glass split.
Status build_base_chain(const ExportValues& values, const ExportPlanInputs& inputs, PlanGraph& graph);
// Every taking-part clip: inputs, chains and layers.
Status walk_tracks(const ExportValues& values, PlanGraph& graph, ClipChainBuilder& chains);
// Lays a finished clip picture and its fade-colour layers.
Status close_clip_layer(const ExportValues& values, const ClipValues& clip, const ClipPicture& picture,
                        PlanGraph& graph);
// The mix of the clips' sound chains (their labels) into "[aout]", as long
// as the sequence.
std::string audio_mix_chain(const std::vector<std::string>& labels, std::uint64_t sequence_duration_us);
// Overlays, subtitles, video output and audio mix.
FfmpegExportPlan assemble_plan(const ExportValues& values, const ExportPlanInputs& inputs, PlanGraph graph,
                               ClipChainBuilder& chains);

}  // namespace vexlo::nle::export_plan::plan_detail
