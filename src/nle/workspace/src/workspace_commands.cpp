#include "vexlo/nle/workspace/workspace_commands.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include "vexlo/capture/recent_media.h"
#include "vexlo/commands/table.h"
#include "vexlo/nle/workspace/editor_page.h"
#include "vexlo/nle/workspace/latest_project.h"
#include "vexlo/nle/workspace/project_choice.h"
#include "vexlo/nle/workspace/workspace_window.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/platform/main_loop.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/settings/settings_service.h"

namespace vexlo::nle {
namespace {

using commands::Reply;

Language language_of(commands::App& app) {
  auto settings = app.states().get<settings::SettingsState>();
  return settings ? settings->language() : Language::English;
}

Status open_workspace(commands::App& app, const std::optional<std::string>& project_path) {
  return open_nle_workspace(app, nle_editor_page_url(project_path), project_path);
}

Status close_workspace(commands::App& app, const commands::Window& window) { return close_nle_workspace(app, window); }

// The desktop's folder dialog lives on the main loop while this worker
// waits; a loop that ends meanwhile ends the wait (the dialog went with it).
std::optional<std::string> desktop_folder_picker(commands::App& app, const std::string& title) {
  constexpr auto kOpenDialogLimit = std::chrono::seconds(10);
  constexpr auto kLoopCheckInterval = std::chrono::milliseconds(500);
  auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = chosen->get_future();
  Status opened = app.main_loop().call(
      [&title, chosen] {
        platform::choose_folder(title, [chosen](std::optional<std::string> folder) { chosen->set_value(std::move(folder)); });
      },
      kOpenDialogLimit);
  if (!opened.ok()) return std::nullopt;
  while (answer.wait_for(kLoopCheckInterval) == std::future_status::timeout) {
    Status alive = app.main_loop().call([] {}, kOpenDialogLimit);
    if (!alive.ok() && alive.error().code == platform::kMainLoopGone) return std::nullopt;
  }
  return answer.get();
}

Result<Reply> choose_project_path(commands::App& app, media::PackageMediaApprovals& approvals) {
  NleFolderPicker pick = [&app](const std::string& title) { return desktop_folder_picker(app, title); };
  if (auto stand_in = app.states().get<NleProjectFolderChooser>(); stand_in && stand_in->choose) pick = stand_in->choose;
  VX_ASSIGN_OR_RETURN(std::optional<std::string> chosen, choose_nle_project_path(approvals, language_of(app), pick));
  return chosen ? Reply::json(json::Value(*chosen)) : Reply::null();
}

Result<Reply> latest_project_path(commands::App& app) {
  std::optional<std::string> recorded;
  if (auto video = app.states().get<recording_session::VideoRecordingState>()) {
    std::lock_guard lock(video->runtime_lock);
    recorded = video->runtime.projectPath;
  }
  auto settings = app.states().get<settings::SettingsState>();
  VX_ASSIGN_OR_RETURN(std::optional<std::string> latest,
                      latest_nle_project_path(recorded, [&]() -> Result<std::filesystem::path> {
                        // A run without settings keeps the defaults: the user's Videos folder.
                        return capture::resolve_video_directory(settings ? settings->snapshot().video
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
