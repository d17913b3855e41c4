// The windows the shell builds: the two declared ones at start, and the
// auxiliary windows that setup creates hidden so that later commands only
// show them.
#include <chrono>
#include <functional>

#include "shell_internal.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/capture/capture_state.h"
#include "vexlo/capture/quick_overlay.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/nle/workspace/editor_page.h"
#include "vexlo/nle/workspace/workspace_window.h"
#include "vexlo/platform/window_chrome.h"

namespace vexlo::app {
namespace {

struct ChromeWindow {
  const char* label;
  const char* page;
  const char* title;
  double width, height;
  bool resizable = false;
};

// The small windows that float over other programs: no frame, transparent,
// always on top, out of the taskbar, hidden and unfocused when created.
platform::WebviewWindowOptions chrome_options(Shell& shell, const ChromeWindow& w) {
  platform::WebviewWindowOptions o;
  o.label = w.label;
  o.url = shell.bridge().page_url(w.page);
  o.title = w.title;
  o.width = w.width;
  o.height = w.height;
  o.visible = false;
  o.focus = false;
  o.decorations = false;
  o.resizable = w.resizable;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.transparent = true;
  o.defer_page = true;
  return o;
}

Status ensure_window(Shell& shell, const platform::WebviewWindowOptions& options) {
  if (platform::window_exists(options.label)) return {};
  return shell.create_window(options);
}

}  // namespace

Status create_declared_windows(Shell& shell) {
  for (const auto& declaration : shell.context().config.windows) {
    if (!declaration.create_at_start) continue;
    platform::WebviewWindowOptions o = shell.bridge().window_options(declaration);
    // The capture overlay must appear at once; every other page waits for
    // its window's first showing.
    o.defer_page = !declaration.label.starts_with("overlay-");
    // Without a GPU the compositor's GL is a software rasteriser, and the
    // settings window repaints its controls on every key and click: through
    // it a keyboard walk over the panels cost the web process about seven
    // times what painting them directly does.
    o.software_rendering_without_gpu = true;
    VX_TRY(shell.create_window(o));
  }
  return {};
}

// overlay-0 is the declared window of the first monitor; every further
// monitor gets its own, built hidden by the capture side under an overlay
// admission and placed over its monitor when a capture starts.
Status create_capture_overlay_windows(Shell& shell) {
  return capture::create_capture_overlay_windows(shell.app(), shell.states());
}

namespace {
const ChromeWindow kCameraPreview{"recording-camera-preview", "recording-overlay.html", "Vexlo Recording", 288, 340};

// A recording chrome window, sized by the program only. Built on demand its
// page loads at once; built at setup it waits for `load_recording_chrome_pages`.
platform::WebviewWindowOptions overlay_options(Shell& shell, const ChromeWindow& w, bool page_later = false) {
  platform::WebviewWindowOptions o = chrome_options(shell, w);
  o.defer_page = page_later;
  o.resizable = true;
  return o;
}

Status load_page(Shell& shell, const char* label) {
  platform::WebviewHost* host = shell.host();
  return host ? host->load_page(label) : Status{};
}

Status make_camera_preview_window(Shell& shell, bool page_later) {
  if (platform::window_exists(kCameraPreview.label)) return {};
  VX_TRY(shell.create_window(overlay_options(shell, kCameraPreview, page_later)));
  return platform::set_click_through(kCameraPreview.label, true);
}
}  // namespace

Status ensure_camera_preview_window(Shell& shell) {
  VX_TRY(make_camera_preview_window(shell, false));
  return load_page(shell, kCameraPreview.label);
}

namespace {
const ChromeWindow kLauncherMenu{"recording-launcher-menu", "recording-launcher-menu.html", "Vexlo Presentation Menu", 624,
                                 360};
const ChromeWindow kLauncherHandoff{"recording-launcher-handoff", "recording-launcher-handoff.html",
                                    "Vexlo Presentation Launcher Handoff", 624, 86};
const ChromeWindow kTeleprompter{"recording-teleprompter", "recording-teleprompter.html", "Vexlo Teleprompter", 720, 300,
                                 true};
}  // namespace

Status ensure_teleprompter_window(Shell& shell) {
  platform::WebviewWindowOptions o = chrome_options(shell, kTeleprompter);
  // The only chrome window the user resizes, never below its minimum.
  o.min_width = 480;
  o.min_height = 180;
  if (platform::window_exists(o.label)) return {};
  VX_TRY(shell.create_window(o));
  // Unfocused when it appears, but the script is typed into it: a click in
  // the text gives it the keyboard, else the keys would reach the window
  // that had it (the launcher, whose focused button a space presses).
  return platform::set_accept_focus(o.label, true);
}

namespace {
Status make_launcher_handoff_window(Shell& shell, bool page_later);
// Logical pixels: the pages' large radius, and one past any window's half.
constexpr double kPanelRadius = 14, kDisc = 1e6;
Status make_launcher_menu_window(Shell& shell, bool page_later);
}  // namespace

// The chrome windows are all built at setup, but their pages (about as much
// memory as the rest of the pages together) load only when a recording may
// follow: a user who only takes screenshots never pays for them.
Status create_setup_windows(Shell& shell) {
  static const ChromeWindow kWindows[] = {
      {"recording-frame", "recording-overlay.html", "Vexlo Recording", 320, 54},
      {"recording-controls", "recording-overlay.html", "Vexlo Recording", 320, 54},
      {"recording-countdown", "recording-overlay.html", "Vexlo Recording", 188, 188},
  };
  // A fixed-size toolkit window never gets smaller than its web view's
  // request; these are sized by the program only, down to a few pixels.
  for (const ChromeWindow& w : kWindows) VX_TRY(ensure_window(shell, overlay_options(shell, w, true)));
  VX_TRY(make_camera_preview_window(shell, true));
  // The frame, the countdown and the camera preview never take the mouse
  // (the frame's grab ring during a pause is its own shape); the control
  // bar is fully opaque.
  for (const char* label : {"recording-frame", "recording-countdown", "recording-camera-preview"})
    VX_TRY(platform::set_click_through(label, true));
  VX_TRY(platform::set_window_opacity("recording-controls", 255));
  // The pages' shapes: the countdown's disc, the bar's and the launcher's
  // rounded card (the panel radius of the pages' style), the camera
  // preview's rounded picture.
  VX_TRY(platform::set_window_corner_radius("recording-countdown", kDisc));
  for (const char* label : {"recording-controls", "recording-camera-preview"})
    VX_TRY(platform::set_window_corner_radius(label, kPanelRadius));
  VX_TRY(ensure_teleprompter_window(shell));
  VX_TRY(make_launcher_handoff_window(shell, true));
  VX_TRY(platform::set_window_corner_radius(kLauncherHandoff.label, kPanelRadius));
  return make_launcher_menu_window(shell, true);
}

void load_recording_chrome_pages(Shell& shell) {
  for (const char* label : {"recording-frame", "recording-controls", "recording-countdown", kCameraPreview.label,
                            kLauncherMenu.label, kLauncherHandoff.label})
    if (platform::window_exists(label)) (void)load_page(shell, label);
}

Status ensure_launcher_handoff_window(Shell& shell) {
  VX_TRY(make_launcher_handoff_window(shell, false));
  return load_page(shell, kLauncherHandoff.label);
}

Status ensure_launcher_menu_window(Shell& shell) {
  VX_TRY(make_launcher_menu_window(shell, false));
  return load_page(shell, kLauncherMenu.label);
}

namespace {
Status make_launcher_handoff_window(Shell& shell, bool page_later) {
  if (platform::window_exists(kLauncherHandoff.label)) return {};
  // Its page loads with the control bar's: the launcher's picture is handed
  // to it before the window is first shown. A window already built is found by its label
  // next time, even when a step below fails.
  // Sized by the program alone, like the launcher (no frame to resize by).
  VX_TRY(shell.create_window(overlay_options(shell, kLauncherHandoff, page_later)));
  VX_TRY(platform::set_keep_above(kLauncherHandoff.label, true));
  // It paints nothing until it is handed the launcher's picture and never
  // takes the mouse.
  VX_TRY(platform::set_window_opacity(kLauncherHandoff.label, 0));
  return platform::set_click_through(kLauncherHandoff.label, true);
}

Status make_launcher_menu_window(Shell& shell, bool page_later) {
  if (platform::window_exists(kLauncherMenu.label)) return {};
  // Its page must be there for the first menu's script: it loads with the
  // control bar's, not when the menu is first shown.
  VX_TRY(shell.create_window(overlay_options(shell, kLauncherMenu, page_later)));
  return platform::set_keep_above(kLauncherMenu.label, true);
}
}  // namespace

Status create_quick_overlay_windows(Shell& shell, const settings::Settings& settings) {
  ChromeWindow quick{"quick-overlay", "quick-overlay.html", "Vexlo Quick Access", 64, 64};
  platform::WebviewWindowOptions o = chrome_options(shell, quick);
  o.always_on_top = settings.quickOverlay.alwaysOnTop;
  // Sized by the program alone (64 and 280 pixels): a fixed-size toolkit
  // window would not shrink below the web view's own request.
  o.resizable = true;
  VX_TRY(ensure_window(shell, o));
  return ensure_quick_overlay_handoff_window(shell, settings);
}

Status ensure_quick_overlay_handoff_window(Shell& shell, const settings::Settings& settings) {
  if (platform::window_exists(capture::kQuickOverlayHandoffLabel)) return {};
  // Its always-on-top is the setting's when it is built; later changes of
  // the setting leave it as it is.
  const bool on_top = settings.quickOverlay.alwaysOnTop;
  ChromeWindow handoff{capture::kQuickOverlayHandoffLabel, "quick-overlay-handoff.html", "Vexlo Quick Access Handoff",
                       64, 64};
  platform::WebviewWindowOptions h = chrome_options(shell, handoff);
  h.always_on_top = on_top;
  h.resizable = true;
  VX_TRY(shell.create_window(h));
  // Built, it is found by its label next time even when this step fails.
  return platform::set_click_through(h.label, true);
}

Status refresh_quick_overlay(Shell& shell, const settings::Settings& settings) {
  // A shell without the capture side has no quick-access window to place.
  if (!shell.states().capture) return {};
  VX_TRY(create_quick_overlay_windows(shell, settings));
  return capture::refresh_quick_overlay(shell.app(), shell.states(), shell.states(), settings);
}

namespace {

platform::WebviewWindowOptions editor_options(Shell& shell, const std::string& page) {
  platform::WebviewWindowOptions o;
  o.label = std::string(nle::saving::kEditorWindowLabel);
  o.url = shell.bridge().page_url(page);
  o.title = std::string(vexlo::nle::workspace::kEditorWindowTitle);
  o.width = 1440;
  o.height = 900;
  o.min_width = 1024;
  o.min_height = 680;
  // A screen of 1080 lines with a panel has no room for 900 lines and a
  // title bar wherever the desktop would put them.
  o.inside_work_area = true;
  o.visible = true;
  o.focus = true;
  o.take_file_drops = true;
  // Each seek and each played frame redraws the preview.
  o.software_rendering_without_gpu = true;
  return o;
}

// The editor window through the shell, each step on the main loop within
// the editor window's limit.
class ShellEditorWindows final : public vexlo::nle::workspace::NleWorkspaceWindows {
 public:
  explicit ShellEditorWindows(Shell& shell) : s_(&shell) {}

  bool editor_exists() override {
    auto exists = s_->app().main_loop().call([this] { return platform::window_exists(label_); },
                                             platform::MainLoopLimit::editor_window);
    return exists.ok() && *exists;
  }

  Status build_editor(const std::string& page) override {
    Shell* s = s_;
    return s->app().main_loop().run([s, &page] { return s->create_window(editor_options(*s, page)); },
                                    platform::MainLoopLimit::editor_window);
  }

  Status run_in_editor(const std::string& script) override {
    Shell* s = s_;
    return s->app().main_loop().run(
        [s, this, &script]() -> Status {
          if (!platform::window_exists(label_) || !s->host()) return make_error("WINDOW", "window not found: " + label_);
          s->host()->eval_script(label_, script);
          return {};
        },
        platform::MainLoopLimit::editor_window);
  }

  Status show_editor() override {
    Shell* s = s_;
    return s->app().main_loop().run(
        [s, this]() -> Status {
          if (!s->host()) return make_error("WINDOW", "window not found: " + label_);
          return s->host()->show_window(label_);
        },
        platform::MainLoopLimit::editor_window);
  }

  Status focus_editor() override {
    return s_->app().main_loop().run([this] { return platform::present_window(label_); },
                                     platform::MainLoopLimit::editor_window);
  }

  Status destroy_window(const std::string& window) override {
    Shell* s = s_;
    return s->app().main_loop().run(
        [s, &window]() -> Status {
          if (!s->host()) return make_error("WINDOW", "window not found: " + window);
          return s->host()->close_window(window);
        },
        platform::MainLoopLimit::editor_window);
  }

 private:
  Shell* s_;
  const std::string label_{nle::saving::kEditorWindowLabel};
};

}  // namespace

void install_editor_windows(Shell& shell) {
  shell.states().nle_workspace_windows = std::make_shared<ShellEditorWindows>(shell);
}

void open_editor_at_start(Shell& shell, const std::optional<std::string>& project) {
  commands::App* app = &shell.app();
  // Nobody waits for the answer: a failure reaches the pages only as the
  // open-failed event.
  ProgramStates* states = &shell.states();
  shell.tasks().spawn_blocking([app, states, project](std::uint64_t) {
    (void)vexlo::nle::workspace::open_nle_workspace(*app, *states, *states, *states,
                                                   vexlo::nle::workspace::nle_editor_page_url(project));
  });
}

}  // namespace vexlo::app
