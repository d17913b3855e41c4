// The sequence background: the base chain and its inputs, the base blur and
// the split that hands each glass clip its own copy of the background.
#include <string>

#include "vexlo/nle/document/lenient_records.h"
#include "plan_steps.h"
#include "vexlo/nle/export/plan/export_inputs.h"
#include "vexlo/nle/export/plan/export_text.h"

namespace vexlo::nle::export_plan::plan_detail {
namespace {

std::string colour_chain(const ExportValues& v, std::string_view colour) {
  return "color=c=" + std::string(colour) + ":s=" + std::to_string(v.output_width) + "x" +
         std::to_string(v.output_height) + ":r=" + v.frame_rate_text + ":d=" + v.export_duration_text + "[base]";
}

std::string size_text(const ExportValues& v) {
  return std::to_string(v.output_width) + ":" + std::to_string(v.output_height);
}

Result<std::string> video_background(const ExportValues& v, const std::string& asset_id, PlanGraph& graph) {
  const json::Value* asset = v.document != nullptr ? lenient_asset_value(*v.document, asset_id) : nullptr;
  if (asset == nullptr) return plan_error("Custom video background asset is missing");
  if (lenient_asset_kind(*asset) != std::optional<std::string>("video")) return plan_error("Custom video background asset must be a video");
  VX_ASSIGN_OR_RETURN(std::string path, resolve_export_asset_path(*v.document, asset_id));
  // FFmpeg applies these options to the next input, so they go in before the file arguments. The
  // file repeats without end and -t stops it at the export duration.
  append_all(graph.input_args, {"-stream_loop", "-1", "-t", v.export_duration_text});
  append_all(graph.input_args, vp9_alpha_decoder_args(*v.document, asset_id));
  append_all(graph.input_args, file_input_arguments(path));
  // The chain reads [0:v], so the background has to be the first input; clip inputs then count on
  // from 1.
  graph.input_counter = 1;
  // Scaling to cover and then cropping leaves no bars: a 1440x1080 source for a 1920x1080 output
  // becomes 1920x1440, then loses 360 rows.
  return "[0:v]setpts=PTS-STARTPTS,fps=" + v.frame_rate_text + ",scale=" + size_text(v) +
         ":force_original_aspect_ratio=increase,crop=" + size_text(v) + ",trim=duration=" + v.export_duration_text +
         "[base]";
}

std::string image_background(const ExportValues& v, const std::string& path, PlanGraph& graph) {
  append_all(graph.input_args, {"-loop", "1", "-framerate", v.frame_rate_text, "-t", v.export_duration_text});
  append_all(graph.input_args, file_input_arguments(path));
  graph.input_counter = 1;
  std::string blur;
  // Sigma scales with the output: a blur of 10 at scale 0.5 gives 10 * 3 * 0.5 = 15.
  if (auto b = background_blur_applies(v.presentation_background))
    blur = ",gblur=sigma=" + fixed_text(b->backgroundBlur * 3 * v.output_scale, 6) + ":steps=2";
  // Scale, crop and blur run on a single frame, which tpad then repeats. The padding adds to that
  // first frame, so the later trim cuts back to the export duration.
  return "[0:v]trim=end_frame=1,scale=" + size_text(v) + ":force_original_aspect_ratio=increase,crop=" + size_text(v) +
         blur + ",tpad=stop_mode=clone:stop_duration=" + v.export_duration_text + ",fps=" + v.frame_rate_text +
         ",trim=duration=" + v.export_duration_text + ",setpts=PTS-STARTPTS[base]";
}

// The first match wins: a video asset goes before an image path, and both before the background's
// own type. The "image" and "video" types reach the preset gradient only when neither gave a file;
// with no match the sequence's background colour is used.
Result<std::string> background_source(const ExportValues& v, const ExportPlanInputs& inputs, PlanGraph& graph) {
  const std::optional<BackgroundEffect>& b = v.presentation_background;
  if (b) {
    if (auto asset_id = video_background_asset(*b)) return video_background(v, *asset_id, graph);
  }
  if (inputs.background_image_path) return image_background(v, *inputs.background_image_path, graph);
  if (b && b->backgroundType == "gradient")
    return gradient_background_source(*b, v.output_width, v.output_height, v.frame_rate_text, v.export_duration_us);
  if (b && b->backgroundType == "color") return colour_chain(v, b->color);
  if (b && (b->backgroundType == "image" || b->backgroundType == "video"))
    return preset_gradient_background_source(*b, v.output_width, v.output_height, v.frame_rate_text,
                                             v.export_duration_us);
  return colour_chain(v, v.background_colour);
}

// The size check comes first because the subtraction would wrap on a shorter chain. On false the
// chain is unchanged.
bool strip_base_label(std::string& chain) {
  constexpr std::string_view kBase = "[base]";
  if (chain.size() < kBase.size() || chain.compare(chain.size() - kBase.size(), kBase.size(), kBase) != 0) return false;
  chain.resize(chain.size() - kBase.size());
  return true;
}

}  // namespace

Status build_base_chain(const ExportValues& v, const ExportPlanInputs& inputs, PlanGraph& graph) {
  VX_ASSIGN_OR_RETURN(std::string chain, background_source(v, inputs, graph));
  // The helper is told whether an image path was given because image_background already blurs its
  // one still frame.
  if (auto b = background_blur_applies_unless(v.presentation_background, inputs.background_image_path.has_value())) {
    if (!strip_base_label(chain)) return plan_error("Background filter does not expose its base output");
    chain += "[base_unblurred];[base_unblurred]gblur=sigma=" + fixed_text(b->backgroundBlur * 3 * v.output_scale, 6) +
             ":steps=2[base]";
  }
  if (v.liquid_glass_count > 0) {
    if (!strip_base_label(chain)) return plan_error("Background filter does not expose its base output for Liquid Glass");
    // The split follows the blur, so glass clips get the blurred background. Two glass clips give
    // split=3[base][liquid-bg-0][liquid-bg-1]. Clip chains take these labels by a running counter,
    // so the count must equal the clips that take a branch, or a label is left unconnected or
    // missing.
    chain += "[base-liquid-source];[base-liquid-source]split=" + std::to_string(v.liquid_glass_count + 1) + "[base]";
    for (std::uint64_t i = 0; i < v.liquid_glass_count; ++i) chain += "[liquid-bg-" + std::to_string(i) + "]";
  }
  graph.chains.push_back(std::move(chain));
  return {};
}

}  // namespace vexlo::nle::export_plan::plan_detail
