/*
 * Finds the bundled motion templates folder, lists the templates in it that load, and gathers what
 * an HTML render of one of them needs. A listing reads the folder's names, filters them, loads the
 * candidates and sorts the summaries by id; a template that fails to load loses only its own entry
 * and leaves a diagnostic event. Names beginning with "_" are not templates: "_fonts" and
 * "_runtime" are shared folders handed to the render input. Nothing is kept between calls, so a
 * new listing opens the folder again.
 */
#include "vexlo/nle/motion/catalogue.h"

#include <dirent.h>

#include <algorithm>

#include "vexlo/core/text.h"
#include "vexlo/nle/motion/motion_errors.h"
#include "vexlo/nle/resources/app_resources.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::nle::motion {

using vexlo::nle::resources::program_folder;

namespace {

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool exists_in_any_form(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// A listed name: not reserved ("_…") and a template id; anything else is
// passed over without a word.
bool is_candidate(const std::string& name) {
  return is_valid_utf8(name) && !name.starts_with("_") && validate_motion_template_id(name).ok();
}

std::optional<MotionTemplateSummary> load_template_summary(const std::filesystem::path& folder, const std::string& name) {
  auto loaded = load_motion_template(folder, name);
  if (loaded.ok()) return std::move(loaded->summary);
  runtime::record_diagnostic_event("nle", "motion-template-invalid",
                                   {{"template", name}, {"error", loaded.error().message}});
  return std::nullopt;
}

}  // namespace

// The first folder that exists wins, so "motion-templates" directly in the program folder hides
// one under "resources".
std::optional<std::filesystem::path> motion_templates_dir_in(const std::filesystem::path& program_folder) {
  for (const char* relative : {"motion-templates", "resources/motion-templates"})
    if (is_folder(program_folder / relative)) return program_folder / relative;
  return std::nullopt;
}

std::optional<std::filesystem::path> resolve_bundled_motion_templates_dir() {
  const std::optional<std::filesystem::path> folder = program_folder();
  if (!folder) return std::nullopt;
  return motion_templates_dir_in(*folder);
}

Error motion_templates_missing() { return motion_template_error("bundled motion templates are missing"); }

// A folder that cannot be opened gives an empty list, the same answer as a folder without
// templates.
std::vector<MotionTemplateSummary> list_motion_templates(const std::filesystem::path& templates_folder) {
  std::vector<MotionTemplateSummary> list;
  DIR* dir = ::opendir(templates_folder.c_str());
  if (dir == nullptr) return list;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  for (const std::string& name : names) {
    if (!is_candidate(name)) continue;
    if (auto summary = load_template_summary(templates_folder, name)) list.push_back(std::move(*summary));
  }
  // readdir promises no order, so the sort is what keeps the list the same from one machine to the
  // next.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return list;
}

std::string write_motion_template_list(const std::vector<MotionTemplateSummary>& list) {
  json::Writer writer;
  writer.begin_array();
  for (const MotionTemplateSummary& summary : list) write_motion_template_summary(writer, summary);
  writer.end_array();
  return writer.take();
}

// Copies size, rate and parameters without checking them, so the request must come from
// validation. Its frame count is not carried over.
HtmlRenderInput assemble_html_render_input(const std::filesystem::path& templates_folder,
                                           const std::filesystem::path& template_folder,
                                           const ValidatedMotionRequest& request) {
  HtmlRenderInput input;
  input.template_folder = template_folder;
  input.params_json = request.params_json;
  input.image_assets = request.image_assets;
  if (is_folder(templates_folder / "_fonts")) input.fonts_folder = templates_folder / "_fonts";
  // A template's own "_runtime" replaces the shared one whole. With both passed on, two files
  // could get the same "_runtime/…" name, which collect_render_assets refuses.
  if (!exists_in_any_form(template_folder / "_runtime") && is_folder(templates_folder / "_runtime"))
    input.runtime_folder = templates_folder / "_runtime";
  input.fps_numerator = request.fps_numerator;
  input.fps_denominator = request.fps_denominator;
  input.width = request.width;
  input.height = request.height;
  return input;
}

}  // namespace vexlo::nle::motion
