
/*
 * Turns events from windows, the tray and global shortcuts into calls on the feature services, and
 * builds the tray, the shortcut facility and the window hooks that deliver those events. A
 * shortcut press is posted to the main loop, matched against a settings snapshot and sent to a
 * service, while a capture runs as a blocking task so that the loop stays free. The program states
 * are shared by all of this and parts of them may be absent, so each use checks for null or falls
 * back. The tray asks which shortcuts are held, so shortcuts are registered before it is built.
 * Closing the shortcut facility detaches the settings state from it before it is destroyed.
 */
#include "shell_internal.h"
#include "vexlo/agent_bridge/editor_relay.h"
#include "vexlo/capture/quick_overlay.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/platform/notify.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/settings/global_shortcuts.h"
#include "teleprompter_commands.h"
#include "vexlo/settings/settings_checks.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

// Labels are compared exactly. These windows survive a close request with their page still loaded,
// so that showing them again needs no new window.
bool closes_to_hide(std::string_view label) {
  return label == "main" || label == "nle-editor" || label == "recording-teleprompter";
}

}  // namespace

// Returns a borrowed pointer, null while no shell is stored in the states. Callers must not keep
// it beyond the life of the states.
Shell* find_shell(ProgramStates& program_states) { return program_states.shell.get(); }

// Before a settings state exists, the language is resolved from the value "system", so early
// messages still get one.
Language current_language(ProgramStates& program_states) {
  auto state = program_states.settings;
  return state ? state->language() : resolve_interface_language("system");
}

// When the states hold no services, each call makes a new object and does not store it here.
// Callers therefore always get something to call, but two early calls may not share one instance.
std::shared_ptr<DesktopServices> desktop_services(ProgramStates& program_states) {
  auto services = program_states.desktop_services;
  return services ? services : make_desktop_services(program_states);
}

namespace {

// What the program does when one of its windows is asked to close, loads a
// page, turns focus or moves.
class ShellWindowHooks final : public platform::WindowHooks {
 public:
  ShellWindowHooks(commands::App& app, ProgramStates& states) : app_(app), states_(states) {}

  // True tells the caller that the request was dealt with here. It is returned even when hiding
  // fails, so a listed window is not closed as a result of a failed hide.
  bool on_close_requested(std::string_view label) override {
    if (!closes_to_hide(label)) return false;
    (void)platform::hide_window(label);
    return true;
  }

  void on_page_load(std::string_view label, bool started) override {
    // A page that starts loading in the editor window is no longer the one
    // the agent bridge relays to.
    if (started && label == agent_bridge::kEditorWindowLabel)
      if (auto agents = states_.agent_bridge) agent_bridge::detach_editor_host(*agents);
    // Runs for both the start and the end of a load, with the flag passed on to tell them apart.
    // The window is observed again both times too.
    if (auto state = states_.app_state) clear_recording_overlay_ready(*state, label, started);
    (void)desktop_services(states_)->observe_window(app_, std::string(label));
  }

  // Only the main window losing focus matters. Clearing the flag here changes what
  // handle_global_shortcut passes to the matcher on the next press.
  void on_focus_changed(std::string_view label, bool focused) override {
    // A shortcut being recorded ends when the user turns to another
    // program: the global shortcuts stay off only while it lasts.
    if (label != "main" || focused) return;
    if (auto settings = states_.settings) settings->shortcut_recording_active = false;
  }

  void on_moved(std::string_view label) override {
    if (label == capture::kQuickOverlayLabel) capture::quick_overlay_moved(app_, states_, states_);
  }

 private:
  // Both are plain references held by hooks that the platform keeps, so the app and the states
  // must outlive every window created through the shell.
  commands::App& app_;
  ProgramStates& states_;
};

}  // namespace

// The bridge is added to a copy of the options that goes to the host, and the hooks are then
// attached by label. An error in either step is returned at once, whereas the result of observing
// the window is dropped and cannot fail the creation.
Status Shell::create_window(const platform::WebviewWindowOptions& options) {
  VX_TRY(host_->create_window(bridge_.with_bridge(options)));
  VX_TRY(platform::install_window_hooks(options.label, std::make_shared<ShellWindowHooks>(app_, states_)));
  // Tracked from its creation on, not only from its first page load.
  (void)desktop_services(states_)->observe_window(app_, options.label);
  return {};
}

Result<std::filesystem::path> tray_icon_folder() {
  VX_ASSIGN_OR_RETURN(auto dir, local_app_data_dir());
  return dir / "tray";
}

namespace {

// The tray's entries in this program: the features' services, the settings
// window, the shortcut pause and the exit.
class ShellTrayActions final : public TrayActions {
 public:
  // The services are fetched once and shared, but the shell is only referenced. An action object
  // must therefore not be used after the shell is gone.
  explicit ShellTrayActions(Shell& shell) : shell_(shell), services_(desktop_services(shell.states())) {}

  void spawn_capture(bool screenshot, bool group) override { shell_.spawn_capture(screenshot, group); }
  Result<std::size_t> clear_screenshot_group() override { return services_->clear_screenshot_group(shell_.app()); }
  Result<std::size_t> clear_ocr_text_group() override { return services_->clear_ocr_text_group(shell_.app()); }
  void copy_last_result() override { (void)services_->copy_last_result(shell_.app()); }
  void toggle_recording_pause() override { (void)services_->toggle_recording_pause(shell_.app()); }
  void stop_recording() override { (void)services_->stop_recording(shell_.app()); }
  void show_settings() override { show_main_window(shell_.app(), shell_.states(), std::nullopt); }
  // Without a settings state the answer is false: shortcuts count as not paused.
  bool shortcuts_paused() override {
    auto state = shell_.states().settings;
    return state && state->shortcuts_paused.load();
  }
  void set_shortcuts_paused(bool paused) override {
    if (auto state = shell_.states().settings) state->shortcuts_paused = paused;
  }
  void set_pause_mark(bool checked) override {
    if (shell_.tray()) (void)shell_.tray()->set_checked("pause", checked);
  }
  void notify(std::string text, bool stitch) override {
    show_notification(shell_.app(), shell_.states(), std::move(text),
                      stitch ? NotificationTarget::Stitch : NotificationTarget::General);
  }
  // The requested code is ignored, since request_exit takes none and records 0.
  void exit(int) override { shell_.request_exit(); }

 private:
  Shell& shell_;
  std::shared_ptr<DesktopServices> services_;
};

}  // namespace

std::shared_ptr<TrayActions> Shell::tray_actions() { return std::make_shared<ShellTrayActions>(*this); }

// Everything the tray shows is gathered into one spec before the existing icon is touched, so an
// early error leaves it as it was. Entries reflect the shortcuts held at this moment, so a change
// in registration appears only after another build.
Status Shell::build_tray(const settings::Settings& settings) {
  const Language language = resolve_interface_language(settings.interfaceLanguage);
  VX_ASSIGN_OR_RETURN(auto folder, tray_icon_folder());
  platform::TraySpec spec;
  spec.id = std::string(kTrayId);
  // The default icon is dereferenced unchecked, so the context must carry one. Its pixels are
  // copied into the spec as a square image.
  const auto& icon = *context_.default_icon;
  spec.icon_rgba.assign(icon.begin(), icon.end());
  spec.icon_width = spec.icon_height = static_cast<int>(webhost::kDefaultIconSide);
  spec.icon_folder = folder;
  spec.tooltip = std::string(tray_tooltip(language));
  // A shortcut that is not registered (recovery state, taken by another
  // program, no facility) is not shown beside its entry.
  spec.entries = tray_menu_entries(settings, language, [this](const platform::Hotkey& h) { return shortcut_held(h); });
  // The handler below holds this shared pointer, which keeps the actions alive for as long as the
  // tray keeps the handler.
  std::shared_ptr<TrayActions> actions = tray_actions();
  // The handler keeps the language of this build.
  spec.on_menu_event = [actions, language](std::string_view id) { handle_tray_menu_event(*actions, language, id); };
  if (tray_) return tray_->replace(spec);
  VX_ASSIGN_OR_RETURN(tray_, platform::create_tray_icon(spec));
  return {};
}

// An unavailable facility is still kept, so that register_shortcuts can report its own reason. The
// settings state must already exist for the keyboard query to be connected, because a missing one
// is not retried here.
void Shell::open_hotkeys() {
  hotkeys_ = std::make_unique<RegisteredHotkeys>(platform::open_global_hotkeys());
  if (!hotkeys_->available().ok()) return;
  hotkeys_->set_handler([this](const platform::Hotkey& hotkey, bool pressed) {
    // Releases are ignored; the press is handled on the main thread.
    if (!pressed) return;
    // The hotkey is copied into the posted call because the reference is only good during the
    // handler. The shell must still exist when the main loop runs it.
    app_.main_loop().post([this, hotkey] { handle_global_shortcut(hotkey); });
  });
  if (auto state = states_.settings) {
    // The query holds a raw pointer into hotkeys_, which is why close_hotkeys has to replace it
    // before releasing the facility.
    platform::GlobalHotkeys* facility = hotkeys_.get();
    state->keyboard_state = [facility] { return facility->keyboard_state(); };
  }
}

// No facility and an unavailable one give the same error code; only the second adds the facility's
// message. Callers telling them apart have just the text to go by.
Status Shell::register_shortcuts(const settings::Settings& settings) {
  if (!hotkeys_) return make_error(platform::kHotkeyTaken, "global shortcuts are not available");
  if (Status available = hotkeys_->available(); !available.ok())
    return make_error(platform::kHotkeyTaken, "global shortcuts are not available: " + available.error().message);
  return settings::register_global_shortcuts(*hotkeys_, settings);
}

platform::Autostart& Shell::autostart() {
  // Built on first use and then reused. If the executable's path cannot be found, the bare name
  // "vexlo" stands in for it.
  if (!autostart_) autostart_.emplace("vexlo", platform::executable_path().value_or("vexlo"));
  return *autostart_;
}

void Shell::handle_global_shortcut(const platform::Hotkey& hotkey) {
  auto state = states_.settings;
  if (!state) return;
  settings::ParsedShortcut pressed{hotkey.modifiers, hotkey.key};
  // Matching uses the current settings, not those in force at registration. The recording and
  // pause flags are passed along, so the matcher can decline a press that is still registered.
  auto action = settings::match_pressed_shortcut(state->snapshot(), pressed, state->shortcut_recording_active.load(),
                                                 state->shortcuts_paused.load());
  if (!action) return;
  auto services = desktop_services(states_);
  using settings::ShortcutAction;
  // The first flag picks a screenshot and the second a group: ScreenshotGroup gives (true, true),
  // while GroupCapture gives (false, true).
  auto capture = [this](bool screenshot, bool group) { spawn_capture(screenshot, group); };
  switch (*action) {
    case ShortcutAction::SingleCapture: return capture(false, false);
    case ShortcutAction::GroupCapture: return capture(false, true);
    case ShortcutAction::Screenshot: return capture(true, false);
    case ShortcutAction::ScreenshotGroup: return capture(true, true);
    case ShortcutAction::QuickRecord:
      (void)services->start_quick_recording(app_);
      return;
    case ShortcutAction::PresentationRecord:
      (void)services->start_presentation_recording(app_);
      return;
    case ShortcutAction::PauseRecord:
      (void)services->toggle_recording_pause(app_);
      return;
    case ShortcutAction::StopRecord:
      (void)services->stop_recording(app_);
      return;
    case ShortcutAction::TeleprompterShowHide:
      // The recording chrome keeps its teleprompter button true to the window.
      if (auto shown = teleprompter::toggle_recording_teleprompter(app_, states_); shown.ok())
        app_.emit("recording-teleprompter-visibility-changed", {{"armed", *shown}, {"visible", *shown}});
      return;
    // These four share one path: the settings list the teleprompter shortcuts, and the entry whose
    // action equals the pressed one supplies the name to send. Without such an entry nothing
    // happens.
    case ShortcutAction::TeleprompterPlayPause:
    case ShortcutAction::TeleprompterRewind:
    case ShortcutAction::TeleprompterSlower:
    case ShortcutAction::TeleprompterFaster:
      for (const settings::TeleprompterShortcut& t : settings::teleprompter_global_shortcuts(state->snapshot()))
        if (t.action == *action) (void)teleprompter::press_recording_teleprompter_action(app_, t.name);
      return;
  }
}

// The task captures pointers to the app and the states plus a shared hold on the services, not the
// shell itself. The app and the states must therefore outlive it. The language is looked up only
// on failure, so the notice uses the one set at that time.
void Shell::spawn_capture(bool screenshot, bool group) {
  auto services = desktop_services(states_);
  commands::App* app = &app_;
  ProgramStates* states = &states_;
  tasks_.spawn_blocking([app, states, services, screenshot, group](std::uint64_t) {
    Status s = services->begin_capture_overlays(*app, screenshot, group);
    if (!s.ok())
      show_failure_notification(*app, *states, refusal_notice(s.error(), current_language(*states)),
                                NotificationTarget::General);
  });
}

// The order matters: the combinations are released, the settings state is given a query that needs
// no facility, and only then is the object destroyed. A second call finds nothing and returns.
void Shell::close_hotkeys() {
  if (!hotkeys_) return;
  (void)hotkeys_->unregister_all();
  if (auto state = states_.settings) state->keyboard_state = settings::no_key_down;
  hotkeys_.reset();
}

// Without an attached host the request is recorded but nothing is told to quit.
void Shell::request_exit() {
  runtime::record_diagnostic_event("app", "exit-requested", {{"exitCode", 0}});
  if (host_) host_->quit();
}

// ---- the public services ----------------------------------------------------

void show_main_window(commands::App& app, ProgramStates& program_states, const std::optional<std::string>& tab) {
  if (!platform::window_exists("main")) return;
  Language language = Language::English;
  if (auto state = program_states.settings) language = state->language();
  (void)platform::set_window_title("main", settings::settings_window_title(language));
  // The tab replaces the whole query: "stitch" gives "?settingsTab=stitch". Quoting as JSON makes
  // the text a valid script string, and replaceState changes the address without adding a history
  // entry.
  if (tab) {
    // The page reads its panel from the address, so it loads again on it.
    (void)app.eval_script("main", "window.history.replaceState(null, '', window.location.pathname + " +
                                      json::quote("?settingsTab=" + *tab) + "); window.location.reload();");
  } else {
    (void)app.eval_script("main", "window.location.reload();");
  }
  (void)platform::present_window("main");
  // The presentation launcher opens over this window.
  if (auto windows = recording_session::recording_windows(app, program_states)) windows->prepare_pages();
}

void open_settings_from_notification(commands::App& app, ProgramStates& program_states, NotificationTarget target) {
  show_main_window(app, program_states, std::string(target == NotificationTarget::Stitch ? "stitch" : "general"));
}

namespace {

// Whether a capture's overlay is up: raising a window then would put it
// between the user's drag and the frozen screen.
bool capture_overlay_shown() {
  // Overlay labels are numbered from 0 without gaps, and the first missing one ends the search.
  // With overlay-0 hidden and overlay-1 visible the answer is true at n = 1; with both hidden and
  // no overlay-2 it is false at n = 2.
  for (int n = 0;; ++n) {
    const std::string label = "overlay-" + std::to_string(n);
    if (!platform::window_exists(label)) return false;
    if (platform::window_visible(label)) return true;
  }
}

// Only failures fall back to the settings window when the desktop shows no
// notification: raised after each capture it came between the user and the
// next capture of a group, and that capture joined the wrong picture.
void notify_desktop(commands::App& app, ProgramStates& program_states, std::string text, NotificationTarget target, bool failure) {
  // Turning notifications off silences failures as well, including their fallback to the settings
  // window.
  auto state = program_states.settings;
  if (!state || !state->snapshot().notifications) return;
  commands::App* handle = &app;
  static constexpr LocalizedText kOpen{"Открыть", "Відкрити", "Open"};
  platform::DesktopNotification notification{"Vexlo", text, std::string(webhost::kIdentifier),
                                             std::string(kOpen.in(state->language()))};
  ProgramStates* states = &program_states;
  // The click may come long after this call returns, so the closure holds pointers and a copied
  // target rather than references to the parameters. The app and the states must still exist then.
  auto open = [handle, states, target] { open_settings_from_notification(*handle, *states, target); };
  if (failure)
    platform::show_desktop_notification(std::move(notification), std::move(open),
                                        [handle, states, text] { show_main_window_notice(*handle, *states, text); });
  else
    platform::show_desktop_notification(std::move(notification), std::move(open));
}

}  // namespace

void show_notification(commands::App& app, ProgramStates& program_states, std::string text, NotificationTarget target) {
  notify_desktop(app, program_states, std::move(text), target, false);
}

void show_failure_notification(commands::App& app, ProgramStates& program_states, std::string text, NotificationTarget target) {
  notify_desktop(app, program_states, std::move(text), target, true);
}

// Unlike show_main_window, this puts the message in the query in place of any tab. The text is
// encoded twice: JSON quoting makes it a script string, then encodeURIComponent keeps characters
// such as & or # from ending the value early.
void show_main_window_notice(commands::App& app, ProgramStates& program_states, const std::string& text) {
  if (!platform::window_exists("main")) return;
  Language language = Language::English;
  if (auto state = program_states.settings) language = state->language();
  (void)platform::set_window_title("main", settings::settings_window_title(language));
  // The page reads the message from its address as it loads again.
  (void)app.eval_script("main", "window.history.replaceState(null, '', window.location.pathname + '?notice=' + "
                                "encodeURIComponent(" + json::quote(text) + ")); window.location.reload();");
  // During a capture the page takes the notice now and is seen when the
  // capture shows the window again.
  if (!capture_overlay_shown()) (void)platform::present_window("main");
}

// Resources are looked for beside the executable. A path with no folder part is an error rather
// than a silent use of the working directory.
Result<std::filesystem::path> resource_dir() {
  const auto exe = platform::executable_path();
  if (!exe || !std::filesystem::path(*exe).has_parent_path())
    return make_error("RESOURCE_DIR", "failed to get exe directory");
  return std::filesystem::path(*exe).parent_path();
}

// Posting lets any thread ask for the exit while the host is told to quit from the main loop.
// Without a shell the request does nothing.
void request_app_exit(commands::App& app, ProgramStates& program_states) {
  if (Shell* shell = find_shell(program_states)) app.main_loop().post([shell] { shell->request_exit(); });
}

}  // namespace vexlo::app
