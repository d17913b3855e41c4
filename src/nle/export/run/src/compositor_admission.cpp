/*
 * Connects export planning to the route's steps: sizing up the scene, finding the one clip for the
 * Vulkan path, and finishing a video-only render with its sound. No plan is kept between the
 * steps; each works from the document it is passed and returns a planning refusal to its caller.
 */
#include "vexlo/nle/export/render/export_plan.h"
#include "vexlo/nle/export/render/mp4_finalize.h"
#include "vexlo/nle/export/render/vulkan_admission.h"
#include "vexlo/nle/export/run/export_routes.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::BackgroundJob;
using vexlo::nle::export_render::CompositorExportPlan;
using vexlo::nle::export_render::VulkanPrimaryClip;
using vexlo::nle::export_render::check_vulkan_v1_admission;
using vexlo::nle::export_render::finalize_compositor_mp4;
using vexlo::nle::export_render::resolve_compositor_export_plan;

// Reduces the plan to sizes and counts: three segments and two audio inputs give part_count 3 and
// audio_entries 2. The canvas size and the source size stay separate, as they may differ.
Result<GpuScene> CompositorRouteAdmission::evaluate_scene(const json::Value& document, std::string_view sequence_id) {
  VX_ASSIGN_OR_RETURN(CompositorExportPlan plan, resolve_compositor_export_plan(document, sequence_id));
  GpuScene scene;
  scene.duration_us = plan.sequenceDurationUs;
  scene.sequence_width = plan.canvasWidth;
  scene.sequence_height = plan.canvasHeight;
  scene.primary_width = plan.sourceWidth;
  scene.primary_height = plan.sourceHeight;
  scene.part_count = static_cast<std::uint32_t>(plan.segments.size());
  scene.audio_entries = plan.audioInputs.size();
  return scene;
}

Result<VulkanSource> CompositorRouteAdmission::plan_vulkan_source(const json::Value& document,
                                                                  std::string_view sequence_id) {
  VX_ASSIGN_OR_RETURN(VulkanPrimaryClip clip, check_vulkan_v1_admission(document, sequence_id));
  return VulkanSource{clip.path, clip.sourceStartUs, clip.durationUs};
}

// Resolves the plan afresh and ignores the scene argument. The document and sequence must
// therefore be those the video was rendered from, or sound and picture would follow different
// plans.
Status CompositorRouteAdmission::mux_render_audio(BackgroundJob& job, const json::Value& document,
                                                  std::string_view sequence_id, const GpuScene&,
                                                  const std::filesystem::path& video_only,
                                                  const std::filesystem::path& partial) {
  VX_ASSIGN_OR_RETURN(CompositorExportPlan plan, resolve_compositor_export_plan(document, sequence_id));
  return finalize_compositor_mp4(plan, video_only.string(), partial.string(), job.cancel_requested, job.child_pid);
}

}  // namespace vexlo::nle::export_run
