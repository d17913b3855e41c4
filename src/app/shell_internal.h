#pragma once
// The running desktop shell: the web view host and its bridge, the tray,
// the global-shortcut and autostart facilities, and the start-up steps.
// One per process, a managed state of the application.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registered_hotkeys.h"
#include "vexlo/app/app_state.h"
#include "vexlo/app/shell.h"
#include "vexlo/app/tray_menu.h"
#include "vexlo/commands/app.h"
#include "vexlo/commands/task_runtime.h"
#include "vexlo/platform/autostart.h"
#include "vexlo/platform/hotkeys.h"
#include "vexlo/platform/tray.h"
#include "vexlo/platform/webview.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/web_bridge.h"
#include "vexlo/app/program_states.h"

namespace vexlo::capture {
class QuickOverlayGuard;
}
namespace vexlo::image_editor {
class MiddleMouseWatch;
}
namespace vexlo::settings {
class PreferencesUpdateOwner;
}

namespace vexlo::app {

class Shell {
 public:
  // `tasks` runs the captures that the tray and the shortcuts start; the
  // program shuts it down (joining them) before the shell and the app go.
  // `states` is the program's, built before the shell and freed after it.
  Shell(commands::App& app, ProgramStates& states, const webhost::AppContext& context, webhost::WebBridge& bridge,
        commands::TaskRuntime& tasks)
      : app_(app), states_(states), context_(context), bridge_(bridge), tasks_(tasks) {}

  commands::App& app() { return app_; }
  ProgramStates& states() { return states_; }
  const webhost::AppContext& context() const { return context_; }
  webhost::WebBridge& bridge() { return bridge_; }
  commands::TaskRuntime& tasks() { return tasks_; }

  // Set once on the main thread, before the loop runs.
  void attach_host(platform::WebviewHost& host) { host_ = &host; }
  platform::WebviewHost* host() { return host_; }

  // Builds a window hidden (unless the options say otherwise) with the
  // shell's hooks: close-to-hide, page-load notices, the label as class.
  Status create_window(const platform::WebviewWindowOptions& options);

  // The tray from these settings. The first call creates the icon; later
  // ones build the whole new menu first and swap it in, so a failure keeps
  // the tray that was there.
  Status build_tray(const settings::Settings& settings);
  platform::TrayIcon* tray() { return tray_.get(); }
  std::shared_ptr<TrayActions> tray_actions();

  // The global-shortcut facility (one that holds nothing when the desktop
  // offers none).
  void open_hotkeys();
  platform::GlobalHotkeys* hotkeys() { return hotkeys_.get(); }
  // Whether the facility holds this combination now (none without one).
  bool shortcut_held(const platform::Hotkey& hotkey) const { return hotkeys_ && hotkeys_->holds(hotkey); }
  std::size_t shortcuts_held() const { return hotkeys_ ? hotkeys_->count() : 0; }
  Status register_shortcuts(const settings::Settings& settings);

  platform::Autostart& autostart();

  void handle_global_shortcut(const platform::Hotkey& hotkey);
  // Starts a capture as a task nobody awaits; a refusal becomes a notification.
  void spawn_capture(bool screenshot, bool group);
  void request_exit();
  // Stops the global shortcuts' facility and its thread: no press arrives after.
  void close_hotkeys();

 private:
  commands::App& app_;
  ProgramStates& states_;
  const webhost::AppContext& context_;
  webhost::WebBridge& bridge_;
  commands::TaskRuntime& tasks_;

  platform::WebviewHost* host_ = nullptr;

  std::unique_ptr<platform::TrayIcon> tray_;  // main thread
  std::unique_ptr<RegisteredHotkeys> hotkeys_;
  std::optional<platform::Autostart> autostart_;

 public:
  // The quick-access guard thread; joined when the shell goes.
  std::shared_ptr<capture::QuickOverlayGuard> quick_overlay_guard;
  // The editor's middle-button watch; joined when the shell goes.
  std::shared_ptr<image_editor::MiddleMouseWatch> middle_mouse_watch;
  // Set by the main loop once the set-up has built every program state;
  // another thread reads the states only after it has seen this.
  std::atomic<bool> states_set_up{false};
};

// The watch of the middle button for the main window, or none without one.
std::shared_ptr<image_editor::MiddleMouseWatch> start_editor_middle_mouse_watch(Shell& shell);

Shell* find_shell(ProgramStates& program_states);
// The update preflight and exit hand-off as the managed UpdateInstallPath.
void install_update_install_path(Shell& shell);
// The install command's operation while the updater cannot hand an update
// over yet: its answer follows the updater's runtime.
void install_update_install_ready(commands::App& app, ProgramStates& program_states);

// The answer to a developer's tool's question over the single-instance
// socket (instance_queries.cpp), or none for a question it does not know.
std::optional<std::string> answer_instance_query(commands::App& app, ProgramStates& program_states, std::string_view name);
// The update's exit walked to its end in a build without release keys, with
// the developer's tool's own guardian program (update_rehearsal.cpp).
std::string rehearse_update_install(commands::App& app, ProgramStates& program_states, std::string_view request);
// The update download's status, check and cancel asked as the main window
// (update_download_queries.cpp), or none for another question.
std::optional<std::string> answer_update_download_query(commands::App& app, ProgramStates& program_states, std::string_view name);
// The interface language of the current settings.
Language current_language(ProgramStates& program_states);
std::shared_ptr<DesktopServices> desktop_services(ProgramStates& program_states);

// The windows the shell builds itself.
Status create_declared_windows(Shell& shell);
Status create_capture_overlay_windows(Shell& shell);
Status create_setup_windows(Shell& shell);
// Starts loading the recording chrome's pages that wait since setup; main thread.
void load_recording_chrome_pages(Shell& shell);
Status create_quick_overlay_windows(Shell& shell, const settings::Settings& settings);
// The quick-access window's hand-off surface, built hidden when it is
// missing (main thread).
Status ensure_quick_overlay_handoff_window(Shell& shell, const settings::Settings& settings);
// Builds the quick-access windows when missing, then places or hides them.
Status refresh_quick_overlay(Shell& shell, const settings::Settings& settings);
// The editor window's toolkit side for the workspace commands.
void install_editor_windows(Shell& shell);
// Opens the editor window as a task nobody waits for.
void open_editor_at_start(Shell& shell, const std::optional<std::string>& project);

// The recording's chrome windows as the recorder's windows service.
void install_recording_windows(Shell& shell);
// The camera preview and the windows' handles for the webcam commands.
void install_camera_windows(Shell& shell);
// Builds the camera preview window hidden when it is missing.
Status ensure_camera_preview_window(Shell& shell);
// Builds the presentation launcher's menu window hidden when it is missing.
Status ensure_launcher_menu_window(Shell& shell);
// The launcher's resize hand-off surface, built hidden, transparent and
// click-through when it is missing.
Status ensure_launcher_handoff_window(Shell& shell);
// Builds the teleprompter window hidden when it is missing.
Status ensure_teleprompter_window(Shell& shell);
// The teleprompter window's service for its commands.
void install_teleprompter_windows(Shell& shell);

// The settings page's save road, applied to this shell.
std::shared_ptr<settings::SettingsEffects> make_settings_effects(Shell& shell);

// The capture side's states, windows and tray and shortcut hooks.
void install_capture(Shell& shell);

// The update preparation's native owners (the preferences owner given, the
// user library when it opened), its overlay freeze through the capture
// overlays' gate, and the start-up check that every update hook is in place
// (a missing one is logged and start-up goes on).
void wire_update_preparation(commands::App& app, ProgramStates& program_states, const std::shared_ptr<settings::PreferencesUpdateOwner>& owner);
void wire_overlay_freeze(commands::App& app, ProgramStates& program_states);
void check_update_hooks(commands::App& app, ProgramStates& program_states);

// The quick-access panel's actions, as a managed state.
void install_quick_overlay_actions(ProgramStates& program_states);

// The setup step; an error ends the program.
// An interrupted screen recording or camera stream waits to be recovered.
bool interrupted_recordings_waiting(commands::App& app, ProgramStates& program_states);

Status setup_app(Shell& shell);

// Where the tray icon's file is written (local application data).
Result<std::filesystem::path> tray_icon_folder();

}  // namespace vexlo::app
