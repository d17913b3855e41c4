// The plan of one HTML render: the template's files with the shared runtime
// and fonts, the request's images and parameters, and the render hash.
#include <cstdlib>
#include <string_view>

#include "html_engine.h"
#include "html_page_load.h"
#include "render_request.h"
#include "vexlo/nle/motion/catalogue.h"

namespace vexlo::nle::motion {

using html_page::as_error;

Result<HtmlRenderPlan> prepare_html_render(const std::filesystem::path& templates_folder,
                                           const std::filesystem::path& template_folder,
                                           const ValidatedMotionRequest& validated) {
  // The template, its parameters and images, and the shared folders as the
  // catalogue assembles them: the shared fonts for every template, the
  // shared runtime only for one without a `_runtime` of its own.
  const HtmlRenderInput input = assemble_html_render_input(templates_folder, template_folder, validated);
  MotionRenderSpec spec;
  spec.width = input.width;
  spec.height = input.height;
  spec.fps_numerator = input.fps_numerator;
  spec.fps_denominator = input.fps_denominator;
  MotionAssetSources& sources = spec.sources;
  sources.template_folder = input.template_folder;
  sources.params_json = input.params_json;
  sources.media = input.image_assets;
  sources.runtime_folder = input.runtime_folder;
  sources.fonts_folder = input.fonts_folder;
  auto assets = collect_request_assets(spec);
  if (!assets.ok()) return as_error(assets.error());
  HtmlRenderPlan plan;
  plan.assets = std::move(*assets);
  plan.width = validated.width;
  plan.height = validated.height;
  plan.fps_numerator = validated.fps_numerator;
  plan.fps_denominator = validated.fps_denominator;
  plan.frame_count = validated.frame_count;
  plan.render_hash = compute_render_hash(plan.assets, plan.width, plan.height, plan.fps_numerator,
                                         plan.fps_denominator, plan.frame_count);
  if (const char* program = std::getenv("VEXLO_MOTION_BROWSER")) plan.browser_program = program;
  if (const char* mode = std::getenv("VEXLO_MOTION_CAPTURE")) {
    const std::string_view m = mode;
    plan.capture_mode = m == "screenshot" ? CaptureMode::Screenshot
                        : m == "drawelement" ? CaptureMode::DrawElement
                                             : CaptureMode::Auto;
  }
  return plan;
}

}  // namespace vexlo::nle::motion
