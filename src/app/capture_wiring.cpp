// The capture side plugged into the shell: its managed states, its view of
// the windows (carried out on the main thread), and the tray and shortcut
// hooks that start captures.
#include <future>

#include "ocr_wiring.h"
#include "shell_internal.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/capture/overlay_update_gate.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/platform/window_sync.h"
#include "vexlo/recording_session/recording_actions.h"

namespace vexlo::app {
namespace {

// Window calls belong to the main thread; from elsewhere they are posted
// there and waited for. The capture side never waits while it holds one of
// its locks, so the main thread cannot be waiting for this caller.
template <class F>
auto on_main(Shell& shell, F work) -> decltype(work()) {
  platform::WebviewHost* host = shell.host();
  if (!host || host->on_main_thread()) return work();
  auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
  auto result = task->get_future();
  shell.post_main([task] { (*task)(); });
  return result.get();
}

std::shared_ptr<capture::CaptureDesktop> make_capture_desktop(Shell& shell) {
  auto d = std::make_shared<capture::CaptureDesktop>();
  Shell* s = &shell;
  d->window_exists = [s](const std::string& label) { return on_main(*s, [&] { return platform::window_exists(label); }); };
  d->window_visible = [s](const std::string& label) { return on_main(*s, [&] { return platform::window_visible(label); }); };
  d->window_labels = [s] { return s->host() ? s->host()->window_labels() : std::vector<std::string>{}; };
  d->create_overlay_window = [s](const capture::OverlayWindowSpec& spec) -> Status {
    return on_main(*s, [&]() -> Status {
      const auto* overlay = webhost::find_window(s->context().config, "overlay-0");
      if (!overlay) return make_error("OVERLAY", "the capture overlay is not declared");
      webhost::WindowDeclaration declaration = *overlay;
      declaration.label = spec.label;
      platform::WebviewWindowOptions options = s->bridge().window_options(declaration);
      if (!spec.init_script.empty()) options.init_scripts.push_back(spec.init_script);
      options.focus = false;
      if (spec.width > 0 && spec.height > 0) {
        options.width = spec.width;
        options.height = spec.height;
      }
      VX_TRY(s->create_window(options));
      return {};
    });
  };
  d->move_resize_window = [s](const std::string& label, int x, int y, int w, int h) -> Status {
    return on_main(*s, [&] { return platform::move_resize_window(label, x, y, w, h); });
  };
  d->eval_script = [s](const std::string& label, std::string script) -> Status {
    return s->app().eval_script(label, std::move(script));
  };
  d->hide_window = [s](const std::string& label) -> Status {
    return on_main(*s, [&] { return platform::hide_window(label); });
  };
  d->show_window = [s](const std::string& label, bool focus) -> Status {
    return on_main(*s, [&]() -> Status {
      if (label.rfind("overlay-", 0) == 0) {
        VX_TRY(platform::set_keep_above(label, true));
        if (!focus) return platform::show_window_no_activate(label, true);
      }
      return platform::present_window(label);
    });
  };
  d->flush_windows = [] { return platform::sync_window_system(); };
  d->show_main_window = [s](const std::optional<std::string>& tab) {
    on_main(*s, [&] { show_main_window(s->app(), tab); });
  };
  d->show_notification = [s](const std::string& text, bool group) {
    show_notification(s->app(), text, group ? NotificationTarget::Stitch : NotificationTarget::General);
  };
  d->refresh_quick_overlay = [s] {
    auto settings_state = s->app().states().get<settings::SettingsState>();
    if (!settings_state) return;
    const settings::Settings current = settings_state->snapshot();
    s->post_main([s, current] { refresh_quick_overlay(*s, current); });
  };
  return d;
}

}  // namespace

namespace {

// The overlay's video selection and the recording shortcuts and tray
// entries reach the recorder's session layer.
void install_recording(capture::CaptureServices& capture_services, DesktopServices& services) {
  namespace rs = recording_session;
  capture_services.begin_video_selection = &rs::begin_video_selection;
  capture_services.cancel_video_selection = &rs::cancel_video_selection;
  capture_services.video_selection_mode = &rs::video_selection_mode;
  services.start_quick_recording = [](commands::App& a) { rs::run_recording_shortcut(a, rs::RecordingShortcut::QuickRecord); };
  services.start_presentation_recording = [](commands::App& a) {
    rs::run_recording_shortcut(a, rs::RecordingShortcut::PresentationRecord);
  };
  services.toggle_recording_pause = [](commands::App& a) { rs::run_recording_shortcut(a, rs::RecordingShortcut::Pause); };
  services.stop_recording = [](commands::App& a) { rs::run_recording_shortcut(a, rs::RecordingShortcut::Stop); };
}

}  // namespace

void install_capture(Shell& shell) {
  commands::App& app = shell.app();
  auto capture_state = std::make_shared<capture::CaptureState>();
  app.states().manage(capture_state);
  app.states().manage(std::make_shared<capture::OverlayUpdateGate>());
  app.states().manage(make_capture_desktop(shell));
  auto capture_services = std::make_shared<capture::CaptureServices>();
  app.states().manage(capture_services);
  if (auto settings_state = app.states().get<settings::SettingsState>()) {
    auto resources = resource_dir();
    install_ocr(app, *capture_services, *capture_state, settings_state,
                resources.ok() ? std::optional<std::filesystem::path>(*resources) : std::nullopt);
  }
  auto services = desktop_services(app);
  services->begin_capture_overlays = [](commands::App& a, bool screenshot, bool group) {
    return capture::begin_capture_overlays(a, screenshot ? capture::CaptureMode::Screenshot : capture::CaptureMode::Recognize,
                                           group);
  };
  services->copy_last_result = [](commands::App& a) { (void)capture::copy_last_result(a); };
  install_recording(*capture_services, *services);
}

}  // namespace vexlo::app
