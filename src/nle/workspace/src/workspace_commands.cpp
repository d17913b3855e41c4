#include "vexlo/nle/workspace/workspace_commands.h"

#include <memory>
#include <optional>
#include <string>

#include "vexlo/capture/recent_media.h"
#include "vexlo/commands/table.h"
#include "vexlo/media/presentation_holds.h"
#include "vexlo/nle/workspace/editor_page.h"
#include "vexlo/nle/workspace/latest_project.h"
#include "vexlo/nle/workspace/project_choice.h"
#include "vexlo/nle/workspace/workspace_window.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/platform/main_loop.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/settings/settings_service.h"

namespace vexlo::nle {
namespace {

using commands::Reply;

Language language_of(commands::App& app) {
  auto settings = app.states().settings;
  return settings ? settings->language() : Language::English;
}

Status open_workspace(commands::App& app, const std::optional<std::string>& project_path) {
  return open_nle_workspace(app, nle_editor_page_url(project_path), project_path);
}

Status close_workspace(commands::App& app, const commands::Window& window) { return close_nle_workspace(app, window); }

Result<Reply> choose_project_path(commands::App& app, media::PackageMediaApprovals& approvals) {
  // The dialog lives on the main loop while this worker waits for it.
  NleFolderPicker pick = [&app](const std::string& title) {
    return platform::choose_folder_and_wait(app.main_loop(), title);
  };
  if (auto stand_in = app.states().nle_project_folder_chooser)
    pick = [stand_in](const std::string& title) { return stand_in->choose(title); };
  VX_ASSIGN_OR_RETURN(std::optional<std::string> chosen, choose_nle_project_path(approvals, language_of(app), pick));
  return chosen ? Reply::json(json::Value(*chosen)) : Reply::null();
}

Result<Reply> latest_project_path(commands::App& app) {
  std::optional<std::string> recorded;
  if (auto section = app.states().presentation_section)
    section->with([&](const media::RecordingRuntimeState& state) { recorded = state.project_path; });
  auto settings = app.states().settings;
  VX_ASSIGN_OR_RETURN(std::optional<std::string> latest,
                      latest_nle_project_path(recorded, [&]() -> Result<std::filesystem::path> {
                        // A run without settings keeps the defaults: the user's Videos folder.
                        return settings::resolve_video_directory(settings ? settings->snapshot().video
                                                                         : settings::VideoSettings{});
                      }));
  return latest ? Reply::json(json::Value(*latest)) : Reply::null();
}

}  // namespace

void register_nle_workspace_commands(commands::CommandTable& table) {
  table.add("nle_open_workspace", commands::Mode::Blocking, commands::args("projectPath"), &open_workspace);
  table.add("nle_close_workspace", commands::Mode::Blocking, commands::args(), &close_workspace);
  table.add("nle_choose_project_path", commands::Mode::Blocking, commands::args(), &choose_project_path);
  table.add("get_latest_nle_project_path", commands::Mode::Main, commands::args(), &latest_project_path);
}

}  // namespace vexlo::nle
