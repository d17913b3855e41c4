#pragma once
// The templates that ship with the program: the folder beside it, the list
// the editor shows, and what the HTML renderer is handed besides a job's
// paths. Nothing is cached: the list is read from disk on every request.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/nle/motion/manifest.h"
#include "vexlo/nle/motion/parameters.h"

namespace vexlo::nle::motion {

// `motion-templates`, then `resources/motion-templates` in `program_folder`:
// the first that is a folder (links followed).
std::optional<std::filesystem::path> motion_templates_dir_in(const std::filesystem::path& program_folder);
// The same beside the running program.
std::optional<std::filesystem::path> resolve_bundled_motion_templates_dir();
// Refusal of every command that needs the folder and finds none.
Error motion_templates_missing();

// Every loadable template, sorted by id. A folder whose manifest fails is
// left out and recorded as a "motion-template-invalid" diagnostics event;
// names that are no template id and "_" folders are skipped silently.
std::vector<MotionTemplateSummary> list_motion_templates(const std::filesystem::path& templates_folder);

// The JSON answer of the list command.
std::string write_motion_template_list(const std::vector<MotionTemplateSummary>& list);

struct HtmlRenderInput {
  std::filesystem::path template_folder;
  std::string params_json;
  std::vector<MotionImageAsset> image_assets;
  std::optional<std::filesystem::path> fonts_folder;
  // The shared runtime, unless the template brings its own `_runtime`.
  std::optional<std::filesystem::path> runtime_folder;
  std::uint32_t fps_numerator = 0, fps_denominator = 0, width = 0, height = 0;
};

HtmlRenderInput assemble_html_render_input(const std::filesystem::path& templates_folder,
                                           const std::filesystem::path& template_folder,
                                           const ValidatedMotionRequest& request);

}  // namespace vexlo::nle::motion
