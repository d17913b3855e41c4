// The plan of one HTML render: the template's files with the shared runtime
// and fonts, the request's images and parameters, and the render hash.
#include <cstdlib>
#include <string_view>

#include "html_engine.h"
#include "html_page_load.h"
#include "render_request.h"

namespace vexlo::nle::motion {

using html_page::as_error;

Result<HtmlRenderPlan> prepare_html_render(const std::filesystem::path& templates_folder,
                                           const std::filesystem::path& template_folder,
                                           const ValidatedMotionRequest& validated) {
  MotionRenderSpec spec;
  spec.width = validated.width;
  spec.height = validated.height;
  spec.fps_numerator = validated.fps_numerator;
  spec.fps_denominator = validated.fps_denominator;
  MotionAssetSources& sources = spec.sources;
  sources.template_folder = template_folder;
  sources.params_json = validated.params_json;
  sources.media = validated.image_assets;
  // A template's own _runtime folder is listed with its files; the shared
  // one and the shared fonts are added when the template has none.
  if (!std::filesystem::exists(template_folder / "_runtime") && std::filesystem::is_directory(templates_folder / "_runtime"))
    sources.runtime_folder = templates_folder / "_runtime";
  if (!std::filesystem::exists(template_folder / "_fonts") && std::filesystem::is_directory(templates_folder / "_fonts"))
    sources.fonts_folder = templates_folder / "_fonts";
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
