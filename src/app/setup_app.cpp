// The setup step: run once on the main thread when the event loop starts,
// before any other event. Required steps end the program on failure; the
// others log and go on.
#include <cstdint>
#include <cstdlib>

#include "shell_internal.h"
#include "vexlo/app/program_states.h"
#include "vexlo/agent_bridge/lifecycle.h"
#include "vexlo/capture/quick_overlay.h"
#include "vexlo/update_safety/register_commands.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"
#include "vexlo/settings/global_shortcuts.h"
#include "vexlo/settings/preferences_owner.h"
#include "vexlo/settings/preferences_recovery.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/settings/usage_statistics.h"
#include "vexlo/update_safety/preparation_commands.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/update_safety/window_inventory.h"

namespace vexlo::app {
namespace {

void log_line(const std::string& text) {
  runtime::record_native_stderr_line(text);
  runtime::write_stderr_line(text);
}

Error setup_error(std::string text) { return make_error("SETUP", std::move(text)); }

// Folder and name of a preference file; the folder is what a guarded write
// publishes into.
Status resource_identity(const Result<std::filesystem::path>& path, const char* prefix) {
  if (!path.ok()) return setup_error(path.error().message);
  const auto& p = *path;
  if (!p.has_parent_path() || !p.has_filename() || p.filename() == "." || p.filename() == "..")
    return setup_error(std::string(prefix) + "the path has no folder and file name: " + p.string());
  return {};
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b >> 6) != 0x2) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Settings and usage statistics, under the preferences lock. True when the
// settings need recovery (the program then runs without writing them).
Result<bool> load_preferences(settings::SettingsState& state, settings::Settings& loaded, bool& show_main_at_end) {
  auto guard = state.documents.coordinator->lock_settings();
  if (!guard.ok()) return setup_error(guard.error().message);
  auto settings_loaded = settings::load_startup_settings(**guard);
  if (!settings_loaded.ok()) return setup_error(settings_loaded.error().message);
  loaded = *settings_loaded;
  state.documents.replace_app_settings(loaded);
  auto usage = settings::load_usage_statistics(**guard);
  if (!usage.ok()) return setup_error(usage.error().message);
  {
    std::lock_guard lock(state.documents.usage_mutex);
    state.documents.usage = std::move(usage).value();
  }
  const bool settings_blocked = (*guard)->settings.state == settings::PreferencesSlotState::RecoveryRequired;
  const bool usage_blocked = (*guard)->usage_statistics.state == settings::PreferencesSlotState::RecoveryRequired;
  if (settings_blocked || usage_blocked) {
    log_line("Preferences require recovery; original files are protected from writes");
    show_main_at_end = true;
  }
  return settings_blocked;
}

// From here on every write of the two documents runs under update safety.
Status register_preferences_owner(commands::App& app, ProgramStates& program_states, settings::SettingsState& state,
                                  update_safety::UpdateSafety& safety) {
  const Result<std::filesystem::path> settings_file = settings::settings_path();
  const Result<std::filesystem::path> usage_file = settings::usage_statistics_path();
  VX_TRY(resource_identity(settings_file, "Settings resource identity: "));
  VX_TRY(resource_identity(usage_file, "Usage resource identity: "));
  auto owner = settings::PreferencesUpdateOwner::register_owner(state.documents.coordinator, safety,
                                                                settings_file->string(), usage_file->string());
  if (!owner.ok()) return setup_error(owner.error().message);
  state.attach_update_owner(*owner);
  program_states.preferences_owner = *owner;
  wire_update_preparation(app, program_states, *owner);
  check_update_hooks(app, program_states);
  return {};
}

// Autostart follows the setting; an undetermined state is left alone when
// the setting is off. Results are not acted upon.
void follow_autostart(Shell& shell, const settings::Settings& loaded) {
  auto enabled = shell.autostart().is_enabled();
  if (loaded.autostart && !(enabled.ok() && *enabled)) (void)shell.autostart().enable();
  else if (!loaded.autostart && enabled.ok() && *enabled) (void)shell.autostart().disable();
  platform::remove_autostart_entry(settings::kLegacyAppFolder);
}

// The capture, recording, camera, teleprompter and editor windows, and the
// quick-access button unless the settings need recovery.
Status install_windows(Shell& shell, const settings::Settings& loaded, bool recovery_mode) {
  install_capture(shell);
  wire_overlay_freeze(shell.app(), shell.states());
  install_recording_windows(shell);
  install_camera_windows(shell);
  install_teleprompter_windows(shell);
  install_editor_windows(shell);
  VX_TRY(create_capture_overlay_windows(shell));
  VX_TRY(create_setup_windows(shell));
  if (!recovery_mode) {
    VX_TRY(create_quick_overlay_windows(shell, loaded));
    VX_TRY(refresh_quick_overlay(shell, loaded));
    shell.quick_overlay_guard = capture::spawn_quick_overlay_ctrl_guard(shell.app(), shell.states(), shell.states());
  }
  shell.middle_mouse_watch = start_editor_middle_mouse_watch(shell);
  return {};
}

void register_startup_shortcuts(Shell& shell, const settings::Settings& loaded) {
  commands::App& app = shell.app();
  ProgramStates& program_states = shell.states();
  if (Status registered = shell.register_shortcuts(loaded); !registered.ok()) {
    show_main_window(app, program_states, std::nullopt);
    const Language language = resolve_interface_language(loaded.interfaceLanguage);
    show_notification(app, program_states,
                      std::string(settings::shortcut_startup_notice_prefix(language)) + ": " +
                          registered.error().message,
                      NotificationTarget::General);
  }
}

// The user learns which file, why, and what the program does meanwhile, in
// their language; a terminal line alone reaches nobody.
void announce_preferences_recovery(commands::App& app, ProgramStates& program_states, settings::SettingsState& state,
                                   const settings::Settings& loaded) {
  show_main_window(app, program_states, std::nullopt);
  if (auto recovery = settings::preferences_recovery(state)) {
    const Language language = resolve_interface_language(loaded.interfaceLanguage);
    runtime::record_diagnostic_event("app", "preferences-recovery",
                                     {{"file", recovery->file},
                                      {"cause", settings::recovery_cause_name(recovery->cause)},
                                      {"detail", recovery->detail}});
    show_notification(app, program_states, settings::recovery_notice(*recovery, language), NotificationTarget::General);
  }
}

// What the user can rely on: the shortcuts actually registered and the ones
// the tray shows beside its entries.
void record_setup_complete(Shell& shell, bool recovery_mode) {
  commands::App& app = shell.app();
  ProgramStates& program_states = shell.states();
  std::size_t tray_shortcuts = 0;
  if (shell.tray())
    for (const platform::TrayMenuEntry& entry : shell.tray()->menu_entries())
      if (entry.accelerator) ++tray_shortcuts;
  nlohmann::json windows = nlohmann::json::array();
  for (const std::string& label : app.host().window_labels()) windows.push_back(label);
  nlohmann::json tracked = nlohmann::json::array();
  if (auto inventory = program_states.window_inventory)
    for (const auto& [label, identity] : inventory->windows()) tracked.push_back(label);
  runtime::record_diagnostic_event("app", "setup-complete",
                                   {{"windows", windows}, {"updateWindows", tracked}, {"recoveryMode", recovery_mode},
                                    {"globalShortcuts", shell.shortcuts_held() > 0},
                                    {"trayShortcuts", tray_shortcuts}});
}

}  // namespace

Status setup_app(Shell& shell) {
  commands::App& app = shell.app();
  ProgramStates& program_states = shell.states();

  // The update-safety coordinator, before any window is observed.
  auto safety = manage_setup_states(app, program_states);
  install_update_install_path(shell);

  auto services = desktop_services(program_states);
  for (const std::string& label : app.host().window_labels()) (void)services->observe_window(app, label);

  auto state = program_states.settings;
  if (!state) return setup_error("state() called before manage() for SettingsState");

  bool show_main_at_end = false;
  settings::Settings loaded;
  VX_ASSIGN_OR_RETURN(const bool recovery_mode, load_preferences(*state, loaded, show_main_at_end));
  VX_TRY(register_preferences_owner(app, program_states, *state, *safety));
  state->effects = make_settings_effects(shell);
  if (!recovery_mode) follow_autostart(shell, loaded);
  VX_TRY(install_windows(shell, loaded, recovery_mode));

  if (env_text("VEXLO_OPEN_NLE") == std::optional<std::string>("1")) {
    // A project path that is not valid Unicode counts as absent.
    std::optional<std::string> project = env_text("VEXLO_NLE_PROJECT");
    if (project && (project->empty() || !valid_utf8(*project))) project.reset();
    open_editor_at_start(shell, project);
  }

  if (!recovery_mode) register_startup_shortcuts(shell, loaded);
  VX_TRY(shell.build_tray(loaded));
  agent_bridge::start_agent_bridge(app, program_states, loaded.agentBridgeEnabled);
  if (show_main_at_end) announce_preferences_recovery(app, program_states, *state, loaded);

  // The settings window lists what an interruption left behind; without
  // opening by itself the user would never look there for it.
  if (!show_main_at_end && interrupted_recordings_waiting(app, program_states)) show_main_window(app, program_states, std::nullopt);
  record_setup_complete(shell, recovery_mode);
  return {};
}

}  // namespace vexlo::app
