/*
 * Connects the workspace functions to the command table. Each handler takes the shared states it
 * needs, calls the matching workspace function and turns its result into a status or a JSON reply.
 * The two project path commands reply with a string, or with null when there is no project to
 * name.
 */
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
#include "vexlo/media/media_states.h"
#include "vexlo/nle/workspace/workspace_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/nle/saving/saving_states.h"

namespace vexlo::nle::workspace {

using vexlo::nle::saving::NleSavingStates;

namespace {

using commands::Reply;

// Falls back to English when no settings service is present, so the dialog title and errors still
// have a language.
Language language_of(commands::App&, settings::SettingsStates& settings_states) {
  auto settings = settings_states.settings;
  return settings ? settings->language() : Language::English;
}

Status open_workspace(commands::App& app, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states,
                      NleWorkspaceStates& workspace_states, const std::optional<std::string>& project_path) {
  // Without a project path the address is the bare editor page.
  return open_nle_workspace(app, safety_states, saving_states, workspace_states, nle_editor_page_url(project_path));
}

// The command takes no arguments: the window to close is the one passed in, found by its label.
Status close_workspace(NleSavingStates& saving_states, NleWorkspaceStates& workspace_states,
                       const commands::Window& window) {
  return close_nle_workspace(saving_states, workspace_states, window);
}

Result<Reply> choose_project_path(commands::App& app, settings::SettingsStates& settings_states, NleWorkspaceStates& workspace_states, media::PackageMediaApprovals& approvals) {
  // The dialog lives on the main loop while this worker waits for it.
  NleFolderPicker pick = [&app](const std::string& title) {
    return platform::choose_folder_and_wait(app.main_loop(), title);
  };
  // A chooser set in the workspace states replaces the system dialog. It is captured by value
  // because the variable's scope ends before pick is called.
  if (auto stand_in = workspace_states.nle_project_folder_chooser)
    pick = [stand_in](const std::string& title) { return stand_in->choose(title); };
  VX_ASSIGN_OR_RETURN(std::optional<std::string> chosen, choose_nle_project_path(approvals, language_of(app, settings_states), pick));
  // A cancelled dialog replies null and is not an error; a folder that was refused has already
  // returned its error above.
  return chosen ? Reply::json(json::Value(*chosen)) : Reply::null();
}

Result<Reply> latest_project_path(commands::App&, settings::SettingsStates& settings_states, media::MediaStates& media_states) {
  std::optional<std::string> recorded;
  // The path is copied out inside the callback, so the search below works on its own copy. Without
  // a section it stays empty and the recording folder is searched.
  if (auto section = media_states.presentation_section)
    section->with([&](const media::RecordingRuntimeState& state) { recorded = state.project_path; });
  auto settings = settings_states.settings;
  // The folder is resolved lazily, only when the recorded path is not usable. Capturing by
  // reference is fine since the search calls the function before it returns.
  VX_ASSIGN_OR_RETURN(std::optional<std::string> latest,
                      latest_nle_project_path(recorded, [&]() -> Result<std::filesystem::path> {
                        // A run without settings keeps the defaults: the user's Videos folder.
                        return settings::resolve_video_directory(settings ? settings->snapshot().video
                                                                         : settings::VideoSettings{});
                      }));
  return latest ? Reply::json(json::Value(*latest)) : Reply::null();
}

}  // namespace

void register_nle_workspace_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, NleWorkspaceStates& workspace_states) {
  // The states bound here are the ones the handlers name as parameters, and they are passed by
  // reference, so they need to outlive the table's use of them.
  auto rows = table.with(settings_states, media_states, safety_states, saving_states, workspace_states);
  // The projectPath argument is optional, matching the handler's optional parameter.
  rows.add("nle_open_workspace", commands::Mode::Blocking, commands::args("projectPath"), &open_workspace);
  rows.add("nle_close_workspace", commands::Mode::Blocking, commands::args(), &close_workspace);
  // This handler waits for a dialog that runs on the main loop, so it must not itself occupy that
  // loop.
  rows.add("nle_choose_project_path", commands::Mode::Blocking, commands::args(), &choose_project_path);
  rows.add("get_latest_nle_project_path", commands::Mode::Blocking, commands::args(), &latest_project_path);
}

}  // namespace vexlo::nle::workspace
