#include <unistd.h>

#include <thread>

#include "shell_internal.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/platform/notify.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/settings/global_shortcuts.h"
#include "vexlo/settings/settings_checks.h"

namespace vexlo::app {
namespace {

bool closes_to_hide(std::string_view label) {
  return label == "main" || label == "nle-editor" || label == "recording-teleprompter";
}

}  // namespace

Shell* find_shell(commands::App& app) { return app.states().get<Shell>().get(); }

Language current_language(commands::App& app) {
  auto state = app.states().get<settings::SettingsState>();
  return state ? state->language() : resolve_interface_language("system");
}

std::shared_ptr<DesktopServices> desktop_services(commands::App& app) {
  auto services = app.states().get<DesktopServices>();
  return services ? services : std::make_shared<DesktopServices>();
}

void Shell::post_main(std::function<void()> job) {
  {
    std::lock_guard lock(early_mutex_);
    if (!host_) {
      early_jobs_.push_back(std::move(job));
      return;
    }
  }
  host_->post_main(std::move(job));
}

void Shell::attach_host(platform::WebviewHost& host) {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard lock(early_mutex_);
    host_ = &host;
    jobs.swap(early_jobs_);
  }
  for (auto& job : jobs) host.post_main(std::move(job));
}

Status Shell::create_window(const platform::WebviewWindowOptions& options) {
  VX_TRY(host_->create_window(bridge_.with_bridge(options)));
  platform::WindowHooks hooks;
  hooks.on_close_requested = [](std::string_view label) {
    if (!closes_to_hide(label)) return false;
    (void)platform::hide_window(label);
    return true;
  };
  commands::App* app = &app_;
  hooks.on_page_load = [app](std::string_view label, bool started) {
    if (auto state = app->states().get<AppState>()) clear_recording_overlay_ready(*state, label, started);
    if (auto services = app->states().get<DesktopServices>(); services && services->observe_window)
      services->observe_window(*app, std::string(label));
  };
  return platform::install_window_hooks(options.label, std::move(hooks));
}

Result<std::filesystem::path> tray_icon_folder() {
  VX_ASSIGN_OR_RETURN(auto dir, local_app_data_dir());
  return dir / "tray";
}

TrayActions Shell::tray_actions() {
  commands::App* app = &app_;
  auto services = desktop_services(app_);
  auto settings_state = app_.states().get<settings::SettingsState>();
  TrayActions a;
  if (services->begin_capture_overlays) {
    a.spawn_capture = [app, services](bool screenshot, bool group) {
      // A detached task that nobody awaits; a refusal becomes a notification.
      std::thread([app, services, screenshot, group] {
        runtime::begin_diagnosed_thread("tray-capture");
        Status s = services->begin_capture_overlays(*app, screenshot, group);
        if (!s.ok()) show_notification(*app, refusal_notice(s.error(), current_language(*app)), NotificationTarget::General);
      }).detach();
    };
  }
  if (services->clear_screenshot_group)
    a.clear_screenshot_group = [app, services] { return services->clear_screenshot_group(*app); };
  if (services->clear_ocr_text_group)
    a.clear_ocr_text_group = [app, services] { return services->clear_ocr_text_group(*app); };
  if (services->copy_last_result) a.copy_last_result = [app, services] { services->copy_last_result(*app); };
  if (services->toggle_recording_pause)
    a.toggle_recording_pause = [app, services] { services->toggle_recording_pause(*app); };
  if (services->stop_recording) a.stop_recording = [app, services] { services->stop_recording(*app); };
  a.show_settings = [app] { show_main_window(*app, std::nullopt); };
  if (settings_state) {
    a.shortcuts_paused = [settings_state] { return settings_state->shortcuts_paused.load(); };
    a.set_shortcuts_paused = [settings_state](bool paused) { settings_state->shortcuts_paused = paused; };
  }
  a.set_pause_mark = [this](bool checked) {
    if (tray_) (void)tray_->set_checked("pause", checked);
  };
  a.notify = [app](std::string text, bool stitch) {
    show_notification(*app, std::move(text), stitch ? NotificationTarget::Stitch : NotificationTarget::General);
  };
  a.exit = [this](int) { request_exit(); };
  return a;
}

Status Shell::build_tray(const settings::Settings& settings) {
  const Language language = resolve_interface_language(settings.interfaceLanguage);
  VX_ASSIGN_OR_RETURN(auto folder, tray_icon_folder());
  platform::TraySpec spec;
  spec.id = std::string(kTrayId);
  const auto& icon = *context_.default_icon;
  spec.icon_rgba.assign(icon.begin(), icon.end());
  spec.icon_width = spec.icon_height = static_cast<int>(webhost::kDefaultIconSide);
  spec.icon_folder = folder;
  spec.tooltip = std::string(tray_tooltip(language));
  // A shortcut that is not registered (recovery state, taken by another
  // program, no facility) is not shown beside its entry.
  spec.entries = tray_menu_entries(settings, language, [this](const platform::Hotkey& h) { return shortcut_held(h); });
  TrayActions actions = tray_actions();
  // The handler keeps the language of this build.
  spec.on_menu_event = [actions, language](std::string_view id) { handle_tray_menu_event(actions, language, id); };
  if (tray_) return tray_->replace(spec);
  VX_ASSIGN_OR_RETURN(tray_, platform::create_tray_icon(spec));
  return {};
}

void Shell::open_hotkeys() {
  auto opened = platform::open_x11_hotkeys();
  if (!opened.ok()) {
    hotkeys_error_ = opened.error().message;
    return;
  }
  hotkeys_ = std::make_unique<RegisteredHotkeys>(std::move(opened).value());
  hotkeys_->set_handler([this](const platform::Hotkey& hotkey, bool pressed) {
    // Releases are ignored; the press is handled on the main thread.
    if (!pressed) return;
    post_main([this, hotkey] { handle_global_shortcut(hotkey); });
  });
  if (auto state = app_.states().get<settings::SettingsState>()) {
    platform::GlobalHotkeys* facility = hotkeys_.get();
    state->keyboard_state = [facility] { return facility->keyboard_state(); };
  }
}

Status Shell::register_shortcuts(const settings::Settings& settings) {
  if (!hotkeys_) return make_error(platform::kHotkeyTaken, "global shortcuts are not available: " + hotkeys_error_);
  return settings::register_global_shortcuts(*hotkeys_, settings);
}

platform::Autostart& Shell::autostart() {
  if (!autostart_) {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("vexlo");
    autostart_.emplace("vexlo", exe);
  }
  return *autostart_;
}

void Shell::handle_global_shortcut(const platform::Hotkey& hotkey) {
  auto state = app_.states().get<settings::SettingsState>();
  if (!state) return;
  settings::ParsedShortcut pressed{hotkey.modifiers, hotkey.key};
  auto action = settings::match_pressed_shortcut(state->snapshot(), pressed, state->shortcut_recording_active.load(),
                                                 state->shortcuts_paused.load());
  if (!action) return;
  auto services = desktop_services(app_);
  commands::App* app = &app_;
  using settings::ShortcutAction;
  auto capture = [&](bool screenshot, bool group) {
    if (!services->begin_capture_overlays) return;
    std::thread([app, services, screenshot, group] {
      runtime::begin_diagnosed_thread("hotkey-capture");
      Status s = services->begin_capture_overlays(*app, screenshot, group);
      if (!s.ok()) show_notification(*app, refusal_notice(s.error(), current_language(*app)), NotificationTarget::General);
    }).detach();
  };
  switch (*action) {
    case ShortcutAction::SingleCapture: return capture(false, false);
    case ShortcutAction::GroupCapture: return capture(false, true);
    case ShortcutAction::Screenshot: return capture(true, false);
    case ShortcutAction::ScreenshotGroup: return capture(true, true);
    case ShortcutAction::QuickRecord:
      if (services->start_quick_recording) services->start_quick_recording(*app);
      return;
    case ShortcutAction::PresentationRecord:
      if (services->start_presentation_recording) services->start_presentation_recording(*app);
      return;
    case ShortcutAction::PauseRecord:
      if (services->toggle_recording_pause) services->toggle_recording_pause(*app);
      return;
    case ShortcutAction::StopRecord:
      if (services->stop_recording) services->stop_recording(*app);
      return;
  }
}

void Shell::request_exit() {
  runtime::record_diagnostic_event("app", "exit-requested", {{"exitCode", 0}});
  if (host_) host_->quit();
}

// ---- the public services ----------------------------------------------------

void show_main_window(commands::App& app, const std::optional<std::string>& tab) {
  if (!platform::window_exists("main")) return;
  Language language = Language::English;
  if (auto state = app.states().get<settings::SettingsState>()) language = state->language();
  (void)platform::set_window_title("main", settings::settings_window_title(language));
  if (tab) {
    // The page reads its panel from the address, so it loads again on it.
    (void)app.eval_script("main", "window.history.replaceState(null, '', window.location.pathname + " +
                                      json::quote("?settingsTab=" + *tab) + "); window.location.reload();");
  } else {
    (void)app.eval_script("main", "window.location.reload();");
  }
  (void)platform::present_window("main");
}

void open_settings_from_notification(commands::App& app, NotificationTarget target) {
  show_main_window(app, std::string(target == NotificationTarget::Stitch ? "stitch" : "general"));
}

void show_notification(commands::App& app, std::string text, NotificationTarget target) {
  auto state = app.states().get<settings::SettingsState>();
  if (!state || !state->snapshot().notifications) return;
  commands::App* handle = &app;
  platform::show_desktop_notification({"Vexlo", std::move(text), std::string(webhost::kIdentifier)},
                                      [handle, target] { open_settings_from_notification(*handle, target); });
}

Result<std::filesystem::path> resource_dir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return make_error("RESOURCE_DIR", "failed to get exe directory");
  return exe.parent_path();
}

void request_app_exit(commands::App& app) {
  if (Shell* shell = find_shell(app)) shell->post_main([shell] { shell->request_exit(); });
}

}  // namespace vexlo::app
