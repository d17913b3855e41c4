// The recording's chrome in this program: the frame over the recorded area,
// the control bar, the countdown and the camera preview, four hidden windows
// built at setup. Every window call runs on the main loop; the recorder's
// threads hand their steps over and wait (within a limit) where they need
// the result. The windows never take the focus and never hide the area:
// the frame paints only its ring, and lets the pointer through unless the
// area may be changed.
#include <chrono>
#include <cmath>

#include "shell_internal.h"
#include "vexlo/capture/capture_desktop.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/core/localized.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/recording_session/chrome_layout.h"
#include "vexlo/recording_session/launcher_layout.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::app {
namespace {

using recording_session::ChromeRect;
using recording_session::RecordingPhase;
using recording_session::RecordingRegion;
using recording_session::VideoRecordingState;
using recording_session::WindowJob;

constexpr const char* kFrame = "recording-frame";
constexpr const char* kControls = "recording-controls";
constexpr const char* kCountdown = "recording-countdown";
constexpr const char* kCameraPreview = "recording-camera-preview";

constexpr LocalizedText kStillLoading{"Панель записи ещё загружается. Повторите запуск через секунду",
                                      "Панель запису ще завантажується. Повторіть запуск за секунду",
                                      "Recording controls are still loading. Try again in a second"};
constexpr LocalizedText kNotShown{"Не удалось показать рамку и управление записью",
                                  "Не вдалося показати рамку та керування записом",
                                  "Could not show the recording frame and controls"};

Error window_error(std::string text) { return make_error("RECORDING_WINDOWS", std::move(text)); }

std::vector<platform::WindowShapeRect> shape_of(const std::vector<ChromeRect>& rects) {
  std::vector<platform::WindowShapeRect> out;
  out.reserve(rects.size());
  for (const ChromeRect& r : rects)
    out.push_back({r.x, r.y, static_cast<int>(std::min<std::uint32_t>(r.width, INT32_MAX)),
                   static_cast<int>(std::min<std::uint32_t>(r.height, INT32_MAX))});
  return out;
}

int clamp_size(std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, INT32_MAX)); }

std::optional<double> scale_of(std::string_view label) {
  auto s = platform::window_scale(label);
  if (!s.ok()) return std::nullopt;
  return *s;
}

// Keeps the window at the top of the always-on-top band; it is never
// activated, moved or resized by this.
Status raise_topmost(std::string_view label) { return platform::set_keep_above(label, true); }

// The frame's thin ring while it only marks the area, in physical pixels.
std::uint32_t outline_thickness(const RecordingRegion& region, std::optional<double> window_scale) {
  double s = std::isnan(region.scaleFactor) ? 1.0 : static_cast<double>(region.scaleFactor);
  if (window_scale && !std::isnan(*window_scale)) s = std::max(s, *window_scale);
  return static_cast<std::uint32_t>(std::ceil(3 * std::max(s, 1.0)));
}

// Places the frame on the region and shapes it: editable, it paints and
// takes the pointer on its grab ring; otherwise it paints a thin ring and
// lets every press through. Main loop.
Status recording_chrome_shape(const RecordingRegion& region, bool editable) {
  VX_ASSIGN_OR_RETURN(const recording_session::FrameRing ring,
                      recording_session::frame_grab_ring(region, scale_of(kFrame)));
  VX_TRY(platform::move_resize_window(kFrame, region.x, region.y, clamp_size(region.width),
                                      clamp_size(region.height)));
  if (editable) {
    const auto grab = shape_of(ring.rects);
    return platform::set_window_shape(kFrame, grab, grab);
  }
  const auto outline = recording_session::frame_outline(region.width, region.height,
                                                        outline_thickness(region, scale_of(kFrame)));
  return platform::set_window_shape(kFrame, shape_of(outline), std::vector<platform::WindowShapeRect>{});
}

recording_session::ChromeMonitor chrome_monitor(const platform::MonitorInfo& m) {
  return {m.x, m.y, static_cast<std::uint32_t>(std::max(m.width, 0)), static_cast<std::uint32_t>(std::max(m.height, 0)),
          m.scale};
}

class ShellRecordingWindows final : public recording_session::RecordingWindows {
 public:
  explicit ShellRecordingWindows(Shell& shell) : shell_(shell) {}

  Status show_frame_and_controls(const RecordingRegion& region) override {
    return shell_.app().main_loop().run([this, region] { return show_frame_and_controls_here(region); },
                                        platform::MainLoopLimit::window_step);
  }
  void hide_all() override {
    (void)shell_.app().main_loop().run(
        [this]() -> Status {
          hide_all_here();
          return {};
        },
        platform::MainLoopLimit::window_step);
  }
  Status hide_countdown() override {
    return shell_.app().main_loop().run([] { return hide_countdown_here(); }, platform::MainLoopLimit::window_step);
  }
  Status post(WindowJob job, std::uint8_t, recording_session::CountdownCallbackAdmission admission) override {
    auto held = std::make_shared<recording_session::CountdownCallbackAdmission>(std::move(admission));
    shell_.app().main_loop().post([this, job, held] {
      Status done = run_job(job);
      held->release(!done.ok());
      if (!done.ok())
        runtime::record_diagnostic_event("recording", "window-step-failed", {{"message", done.error().message}});
    });
    return {};
  }
  Status cleanup_after_recording() override {
    VX_TRY(shell_.app().main_loop().call(
        [this] {
          hide_all_here();
          return 0;
        },
        platform::MainLoopLimit::recording_cleanup));
    return {};
  }
  void prepare_pages() override {
    Shell* shell = &shell_;
    shell_.app().main_loop().post([shell] { load_recording_chrome_pages(*shell); });
  }
  void mark_ready(std::string_view label) override {
    auto state = shell_.states().app_state;
    if (!state) return;
    if (label == kFrame) state->recording_frame_ready = true;
    else if (label == kControls) state->recording_controls_ready = true;
  }
  Status start_controls_drag() override {
    return shell_.app().main_loop().run([] { return platform::follow_pointer_move(kControls, nullptr); },
                                        platform::MainLoopLimit::window_step);
  }
  std::vector<recording_session::ChromeMonitor> monitors() override {
    auto listed = listed_monitors();
    return listed.ok() ? std::move(*listed) : std::vector<recording_session::ChromeMonitor>{};
  }
  Result<std::vector<recording_session::ChromeMonitor>> listed_monitors() override {
    VX_ASSIGN_OR_RETURN(std::vector<platform::MonitorInfo> listed,
                        shell_.app().main_loop().call([] { return platform::list_monitors(); },
                                                      platform::MainLoopLimit::window_step));
    std::vector<recording_session::ChromeMonitor> out;
    for (const platform::MonitorInfo& m : listed) out.push_back(chrome_monitor(m));
    return out;
  }
  Status shape_frame(const RecordingRegion& region, bool editable) override {
    return shell_.app().main_loop().run([region, editable] { return recording_chrome_shape(region, editable); },
                                        platform::MainLoopLimit::window_step);
  }
  Status update_frame() override {
    return shell_.app().main_loop().run([this] { return update_frame_here(); }, platform::MainLoopLimit::window_step);
  }
  Status open_launcher(const json::Value& request) override {
    return shell_.app().main_loop().run([this, request] { return open_launcher_here(request); },
                                        platform::MainLoopLimit::window_step);
  }
  Status ensure_launcher_menu() override {
    return shell_.app().main_loop().run([this] { return ensure_launcher_menu_window(shell_); },
                                        platform::MainLoopLimit::window_step);
  }
  Status ensure_launcher_handoff() override {
    return shell_.app().main_loop().run([this] { return ensure_launcher_handoff_window(shell_); },
                                        platform::MainLoopLimit::window_step);
  }
  void hide_controls() override {
    (void)shell_.app().main_loop().run(
        [] {
          if (platform::window_exists(kControls)) (void)platform::hide_window(kControls);
          return Status{};
        },
        platform::MainLoopLimit::window_step);
  }

 private:
  Language language() { return current_language(shell_.states()); }

  std::shared_ptr<VideoRecordingState> recording() { return shell_.states().video_recording; }

  Status show_frame_and_controls_here(const RecordingRegion& region) {
    if (!platform::window_exists(kFrame) || !platform::window_exists(kControls))
      return window_error("the recording windows are missing");
    auto state = shell_.states().app_state;
    if (!state || !state->recording_frame_ready || !state->recording_controls_ready) {
      // Whatever road led here without the pages, they load now, so that
      // trying again in a second is good advice.
      load_recording_chrome_pages(shell_);
      return window_error(std::string(kStillLoading.in(language())));
    }

    std::optional<recording_session::ChromeMonitor> monitor;
    const auto monitors = platform::list_monitors();
    if (region.screenNumber < monitors.size()) {
      monitor = chrome_monitor(monitors[region.screenNumber]);
    }
    const ChromeRect bar = recording_session::controls_placement(region, monitor, scale_of(kControls));
    // The bar of a recording never takes the keyboard, not even on a click
    // (the launcher it held before the start did).
    VX_TRY(platform::set_accept_focus(kControls, false));
    VX_TRY(platform::move_resize_window(kControls, bar.x, bar.y, clamp_size(bar.width), clamp_size(bar.height)));
    VX_TRY(raise_topmost(kFrame));
    VX_TRY(raise_topmost(kControls));
    VX_TRY(update_frame_here(region));
    VX_TRY(platform::show_window_no_activate(kFrame, true));
    VX_TRY(platform::show_window_no_activate(kControls, true));
    // Raised again once mapped, as the camera preview is: a window shown
    // meanwhile in the same band must not end up above them.
    VX_TRY(raise_topmost(kFrame));
    VX_TRY(raise_topmost(kControls));
    if (platform::window_visible(kFrame) && platform::window_visible(kControls)) return {};
    hide_chrome_here();
    return window_error(std::string(kNotShown.in(language())));
  }

  // The launcher: the control bar at the launcher's size, centred on the
  // settings window (or at 80, 80), its page switched over by the request,
  // then shown topmost. The user opened it to choose with mouse or keys, so
  // it takes the focus.
  Status open_launcher_here(const json::Value& request) {
    if (!platform::window_exists(kControls)) return window_error("Native recording controls missing");
    auto state = shell_.states().app_state;
    if (!state || !state->recording_controls_ready) {
      // The first launcher of a run finds the pages waiting: the user is
      // told to try again, by when they have loaded.
      load_recording_chrome_pages(shell_);
      return window_error("Recording controls are still loading");
    }
    state->camera_preview_moved_by_user = false;
    const double scale = scale_of(kControls).value_or(1.0);
    const int width = static_cast<int>(recording_session::physical(recording_session::kLauncherWidth, scale));
    const int height = static_cast<int>(recording_session::physical(recording_session::kLauncherHeight, scale));
    std::optional<std::pair<int, int>> main_position, main_size;
    if (platform::window_exists("main")) {
      if (auto p = platform::window_position("main"); p.ok()) main_position = *p;
      if (auto z = platform::window_size("main"); z.ok()) main_size = *z;
    }
    const auto [x, y] = recording_session::launcher_origin(main_position, main_size, {width, height});
    VX_TRY(platform::move_resize_window(kControls, x, y, width, height));
    shell_.app().emit("presentation-recording-launcher", request);
    VX_TRY(raise_topmost(kControls));
    VX_TRY(platform::set_accept_focus(kControls, true));
    VX_TRY(platform::present_window(kControls));
    return raise_topmost(kControls);
  }

  // The frame in line with the recorder: on its region (or the one being
  // shown), grabbable only while paused with the area open to change.
  // Without a region (the recording has ended) it only lets the pointer
  // through.
  Status update_frame_here(std::optional<RecordingRegion> fallback = std::nullopt) {
    if (!platform::window_exists(kFrame)) return {};
    auto state = recording();
    std::optional<RecordingRegion> region = fallback;
    bool editable = false;
    if (state) {
      const auto snapshot = state->snapshot();
      if (snapshot.region && !fallback) region = snapshot.region;
      editable = snapshot.phase == RecordingPhase::Paused && snapshot.regionEditable;
    }
    if (!region) return platform::set_click_through(kFrame, true);
    return recording_chrome_shape(*region, editable);
  }

  static Status show_countdown_here(const RecordingRegion& region) {
    if (!platform::window_exists(kCountdown)) return window_error("the countdown window is missing");
    const ChromeRect c = recording_session::countdown_placement(region);
    VX_TRY(platform::move_resize_window(kCountdown, c.x, c.y, clamp_size(c.width), clamp_size(c.height)));
    VX_TRY(raise_topmost(kCountdown));
    VX_TRY(platform::show_window_no_activate(kCountdown, true));
    return raise_topmost(kCountdown);
  }

  static Status hide_countdown_here() {
    if (!platform::window_exists(kCountdown)) return {};
    return platform::hide_window(kCountdown);
  }

  static void hide_chrome_here() {
    for (const char* label : {kFrame, kControls, kCountdown})
      if (platform::window_exists(label)) (void)platform::hide_window(label);
  }

  void hide_all_here() {
    hide_chrome_here();
    if (platform::window_exists(kCameraPreview)) (void)platform::hide_window(kCameraPreview);
    // What the capture hid for the recording comes back: the quick-access
    // button (when its settings want it), then the main window.
    capture::restore_windows_after_recording(shell_.app(), shell_.states());
  }

  // One step of the running recording, on the main loop.
  Status run_job(WindowJob job) {
    auto state = recording();
    if (!state) return {};
    const auto snapshot = state->snapshot();
    switch (job) {
      case WindowJob::CountdownTick:
        if (platform::window_exists(kControls)) (void)platform::hide_window(kControls);
        if (!snapshot.region) return window_error("Recording region missing");
        return show_countdown_here(*snapshot.region);
      case WindowJob::CaptureStarted: {
        Status hidden = hide_countdown_here();
        if (!snapshot.region) return window_error("Recording region missing");
        Status shown = show_frame_and_controls_here(*snapshot.region);
        return hidden.ok() ? shown : hidden;
      }
      case WindowJob::ResumeCountdown:
        // A resume that was overtaken (paused again, stopped) needs nothing.
        if (snapshot.phase != RecordingPhase::Paused || !snapshot.resumePending) return {};
        if (!snapshot.region) return window_error("Recording region missing");
        VX_TRY(show_countdown_here(*snapshot.region));
        return update_frame_here();
      case WindowJob::PauseChange: {
        Status hidden = snapshot.resumePending ? Status{} : hide_countdown_here();
        bool pending = false;
        {
          std::lock_guard lock(state->region_change_lock);
          pending = state->area_change_pending;
        }
        Status framed = pending ? Status{} : update_frame_here();
        return hidden.ok() ? framed : hidden;
      }
    }
    return {};
  }

  Shell& shell_;
};

}  // namespace

void install_recording_windows(Shell& shell) {
  shell.states().recording_windows = std::make_shared<ShellRecordingWindows>(shell);
}

}  // namespace vexlo::app
