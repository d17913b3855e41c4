/*
 * Turns an editing document into an FFmpeg plan, stopping at the first step that returns an error.
 * The document is validated, rewritten for overlapped dissolves and background parameters, and
 * split by capture content before planning starts. Planning then fixes the export values and
 * passes one PlanGraph through the base chain and the track walk to the assembly, which consumes
 * it. The same ClipChainBuilder serves the walk and the assembly's blended overlays.
 */
#include "plan_steps.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/export/plan/capture_split.h"
#include "vexlo/nle/export/plan/capture_content.h"
#include "vexlo/nle/export/plan/dissolve_overlap.h"
#include "vexlo/nle/export/plan/export_inputs.h"
#include "vexlo/nle/export/plan/presentation_background.h"
#include "vexlo/nle/packages/document_validation.h"

namespace vexlo::nle::export_plan {

using vexlo::nle::capture_telemetry::document_from_value;
using vexlo::nle::packages::validate_nle_document;

namespace {

// A missing sequence or composition means no window rather than an error. Only past that check is
// the document converted to its typed form, where a failure ends the plan.
Result<std::optional<EndMotionWindow>> find_end_motion(const json::Value& document, std::string_view sequence_id) {
  const json::Value* sequence = lenient_sequence(document, sequence_id);
  if (sequence == nullptr || !has_presentation_composition(*sequence)) return std::optional<EndMotionWindow>();
  VX_ASSIGN_OR_RETURN(Document typed, document_from_value(document));
  const std::optional<SideBySideEndMotion> motion = find_side_by_side_end_motion(typed, sequence_id);
  if (!motion) return std::optional<EndMotionWindow>();
  return std::optional<EndMotionWindow>(EndMotionWindow{motion->clipId, motion->startUs, motion->durationUs});
}

}  // namespace

Result<FfmpegExportPlan> plan_export_document(const json::Value& export_document,
                                              const std::optional<EndMotionWindow>& end_motion,
                                              const ExportPlanInputs& inputs, ClipChainBuilder& chains) {
  VX_ASSIGN_OR_RETURN(ExportValues values, plan_detail::fix_export_values(export_document, inputs));
  values.end_motion = end_motion;
  PlanGraph graph;
  // The base chain goes first: a file background claims input 0 and sets the counter from which
  // the track walk numbers its clips.
  VX_TRY(plan_detail::build_base_chain(values, inputs, graph));
  VX_TRY(plan_detail::walk_tracks(values, graph, chains));
  return plan_detail::assemble_plan(values, inputs, std::move(graph), chains);
}

Result<FfmpegExportPlan> build_ffmpeg_export_plan(const json::Value& document, const ExportPlanInputs& inputs,
                                                  ClipChainBuilder& chains) {
  VX_TRY(validate_nle_document(document));
  const json::Value resolved =
      resolve_presentation_background_parameters(with_overlapped_dissolves(document), inputs.sequence_id);
  // Looked up before the split, so the motion is found on the unsplit clips and carried alongside
  // the split document.
  VX_ASSIGN_OR_RETURN(std::optional<EndMotionWindow> end_motion, find_end_motion(resolved, inputs.sequence_id));
  VX_ASSIGN_OR_RETURN(json::Value export_document, split_capture_content(resolved));
  return plan_export_document(export_document, end_motion, inputs, chains);
}

Result<FfmpegExportPlan> build_ffmpeg_export_plan(const json::Value& document, const ExportPlanInputs& inputs) {
  const std::unique_ptr<ClipChainBuilder> chains = make_clip_chains();
  return build_ffmpeg_export_plan(document, inputs, *chains);
}

}  // namespace vexlo::nle::export_plan
