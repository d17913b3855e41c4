// The shared steps of a capture start, the end of a capture (cancel,
// restore) and the overlay windows made ahead of one.
#include "capture_session_internal.h"

#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"
#include "vexlo/update_safety/capture_admission.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::capture {
namespace {

constexpr LocalizedText kCannotOpenOverlay{"Не удалось открыть слой выделения", "Не вдалося відкрити шар виділення",
                                           "Could not open the selection overlay"};

}  // namespace

// Joins the text in the chosen language and the detail with a colon, as in "Could not open the
// selection overlay: timeout". The colon stays even when the detail is empty.
std::string prefixed(const LocalizedText& prefix, Language language, std::string_view detail) {
  return std::string(prefix.in(language)) + ": " + std::string(detail);
}

// Any early return from a capture start runs this until `disarm` is called, which happens only
// after the last overlay window is prepared. Overlays are hidden before the session ends, so they
// are told to go before the user's own windows come back.
SessionGuard::~SessionGuard() {
  if (!armed_) return;
  hide_capture_overlays(app_, capture_states_);
  // Only this mode begins a video selection. The cancel also runs when the start failed before
  // `begin_video_selection` was reached, for example on a refused lease.
  if (mode_ == CaptureMode::VideoSelection) capture_services(app_, capture_states_)->cancel_video_selection(app_);
  end_overlay_capture_session(app_, capture_states_);
}

Status reserve_capture_work(commands::App&, update_safety::UpdateSafetyStates& safety_states, CaptureState& state) {
  auto safety = safety_states.update_safety;
  if (!safety) return code_error("CAPTURE_UPDATE_ADMISSION: update safety is not configured");
  // The lease is requested from inside `reserve_work`, and its failure text becomes the error
  // code. A reserved lease comes back out through `end_capture`, which every ending of a capture
  // here goes through.
  return state.reserve_work(code_error(kCaptureWorkAlreadyActive), [&]() -> Result<update_safety::UpdateLease> {
    auto lease = update_safety::begin_native_capture_lease(*safety);
    if (!lease) return code_error(text_of_error(lease.error()));
    return std::move(lease).value();
  });
}

// Caller holds the screen lock (the slot is given by `with_screen`).
Result<platform::ScreenCapture*> open_screen(std::unique_ptr<platform::ScreenCapture>& screen) {
  // The connection is opened on first use and stays in the slot for later captures. A failed open
  // leaves the slot empty, so the next call tries again. The returned pointer is borrowed from the
  // slot.
  if (!screen) {
    VX_ASSIGN_OR_RETURN(auto opened, platform::open_screen_capture());
    screen = std::move(opened);
  }
  return screen.get();
}

// A capture start whose window calls the main loop did not answer ends with
// the overlay's failure text.
Status unanswered(Status s, Language language) {
  if (s.ok()) return {};
  return message_error(prefixed(kCannotOpenOverlay, language, s.error().message));
}

// Reuses the window labelled for monitor `n` if there is one, otherwise creates it. `n` is also
// the monitor's index in the stored frames, so the order of `geometry` must not change in between.
Status prepare_overlay_window(CaptureDesktop& desktop, std::size_t n, const MonitorGeometry& m, Language language,
                              commands::App& app, CaptureStates& capture_states) {
  const std::string label = "overlay-" + std::to_string(n);
  auto exists = desktop.window_exists(label);
  if (!exists) return unanswered(exists.error(), language);
  if (*exists) {
    VX_TRY(desktop.prepare_native_window(label));
    // A reused window takes the monitor's numbers as they are, while the creation path below
    // divides them by the scale.
    VX_TRY(desktop.move_resize_window(label, m.x, m.y, static_cast<int>(m.width), static_cast<int>(m.height)));
    // The `?.` makes this a no-op on a page that has not defined the hook yet.
    VX_TRY(desktop.eval_script(label, "window.__VEXLO_RESET__?.()"));
    return {};
  }
  OverlayWindowSpec spec;
  spec.label = label;
  // A scale of zero or less counts as 1, which avoids dividing by zero. With scale 2, a monitor at
  // x 3840 and 2560 wide gives a spec at x 1920 and 1280 wide.
  const double scale = m.scale > 0 ? m.scale : 1.0;
  spec.x = m.x / scale;
  spec.y = m.y / scale;
  spec.width = m.width / scale;
  spec.height = m.height / scale;
  spec.init_script = "window.__VEXLO_OVERLAY__ = " + std::to_string(n) + ";";
  if (Status built = desktop.create_overlay_window(spec); !built.ok()) {
    hide_capture_overlays(app, capture_states);
    end_overlay_capture_session(app, capture_states);
    return message_error(prefixed(kCannotOpenOverlay, language, built.error().message));
  }
  (void)desktop.prepare_native_window(label);
  return {};
}

// ---- the end of a capture ---------------------------------------------------

namespace {

// The quick overlay comes back first, then the main window.
void restore_hidden_windows(commands::App&, CaptureStates& capture_states, CaptureState& state) {
  // May be null. The hidden flags are still reset then, and only the window calls are skipped.
  auto desktop = capture_states.capture_desktop;
  state.set_quick_overlay_hidden(false);
  if (desktop) desktop->refresh_quick_overlay();
  if (state.take_main_window_hidden() && desktop && desktop->window_exists("main").value_or(false))
    (void)desktop->show_window("main", true);
}

// An empty lease is a no-op. A failed release is only logged, since the callers return nothing and
// the capture is already over.
void release_capture_work(std::optional<update_safety::UpdateLease> work) {
  if (work) {
    auto released = update_safety::release_capture_cleanup_lease(std::move(*work));
    if (!released) {
      runtime::record_native_stderr_line(text_of_error(released.error()));
      runtime::write_stderr_line(text_of_error(released.error()));
    }
  }
}

}  // namespace

void restore_windows(commands::App& app, CaptureStates& capture_states, CaptureState& state, std::optional<update_safety::UpdateLease> work) {
  // Windows come back while the lease is still held; it is released last.
  restore_hidden_windows(app, capture_states, state);
  release_capture_work(std::move(work));
}

void end_overlay_capture_session(commands::App& app, CaptureStates& capture_states) {
  auto state = capture_states.capture;
  if (!state) return;
  // `end_capture` has returned the lease before `restore_windows` starts, so the window work runs
  // after the state's own call is over.
  restore_windows(app, capture_states, *state, state->end_capture());
}

// Releases the lease but leaves the windows hidden, so they stay out of the recording.
// `restore_windows_after_recording` brings them back later.
void hand_overlay_capture_to_recording(commands::App&, CaptureStates& capture_states) {
  auto state = capture_states.capture;
  if (!state) return;
  release_capture_work(state->end_capture());
}

void restore_windows_after_recording(commands::App& app, CaptureStates& capture_states) {
  auto state = capture_states.capture;
  if (!state) return;
  restore_hidden_windows(app, capture_states, *state);
}

void hide_capture_overlays(commands::App&, CaptureStates& capture_states) {
  auto desktop = capture_states.capture_desktop;
  if (!desktop) return;
  // Each window's failures are ignored, so one that does not respond cannot keep the others on the
  // screen.
  for (const std::string& label : overlay_window_labels(desktop->window_labels())) {
    (void)desktop->hide_window(label);
    // An end the page did not start itself: the page lets go of the capture
    // (its frame, canvases and listeners) all the same.
    (void)desktop->eval_script(label, "window.__VEXLO_END__?.()");
  }
}

Status hide_quick_overlay_for_capture(commands::App&, CaptureStates& capture_states, bool* hid) {
  if (hid) *hid = false;
  auto state = capture_states.capture;
  // Set before the window is looked up, so the flag holds even when the window does not exist or
  // the lookup fails.
  if (state) state->set_quick_overlay_hidden(true);
  auto desktop = capture_states.capture_desktop;
  if (!desktop) return {};
  VX_ASSIGN_OR_RETURN(const bool exists, desktop->window_exists("quick-overlay"));
  if (!exists) return {};
  VX_ASSIGN_OR_RETURN(const bool visible, desktop->window_visible("quick-overlay"));
  if (visible) (void)desktop->persist_quick_overlay_position();
  // Holds the visibility from before the hide. The capture start passes it on to the screen flush,
  // which needs to know that something just left the screen.
  if (hid) *hid = visible;
  return main_loop_failure(desktop->hide_window("quick-overlay"));
}

void hide_quick_overlay(commands::App& app, CaptureStates& capture_states) { (void)hide_quick_overlay_for_capture(app, capture_states); }

void cancel_capture(commands::App& app, CaptureStates& capture_states) {
  hide_capture_overlays(app, capture_states);
  // No mode is known here, so the video selection is cancelled whatever the capture was for, even
  // without a capture state.
  capture_services(app, capture_states)->cancel_video_selection(app);
  auto state = capture_states.capture;
  if (!state) return;
  state->set_group_item_marker(std::nullopt);
  end_overlay_capture_session(app, capture_states);
}

Status create_capture_overlay_windows(commands::App& app, CaptureStates& capture_states) {
  VX_ASSIGN_OR_RETURN(OverlayAdmission admission, reserve_overlay_window(app, capture_states));
  auto state = capture_states.capture;
  auto desktop = capture_states.capture_desktop;
  if (!state || !desktop) return code_error("CAPTURE_NOT_CONFIGURED");
  std::vector<platform::CaptureMonitor> monitors;
  // The list is copied out so that the windows are created after the screen lock is released.
  VX_TRY(state->with_screen([&](std::unique_ptr<platform::ScreenCapture>& slot) -> Status {
    VX_ASSIGN_OR_RETURN(platform::ScreenCapture * screen, open_screen(slot));
    VX_ASSIGN_OR_RETURN(monitors, screen->monitors());
    return {};
  }));
  // Starts at 1: three monitors give `overlay-1` and `overlay-2`, and a single monitor gives none.
  // `overlay-0` is left to the capture start.
  for (std::size_t n = 1; n < monitors.size(); ++n) {
    const std::string label = "overlay-" + std::to_string(n);
    VX_ASSIGN_OR_RETURN(const bool exists, desktop->window_exists(label));
    if (exists) continue;
    // Only the label is set; `prepare_overlay_window` later finds the window and moves it onto its
    // monitor.
    OverlayWindowSpec spec;
    spec.label = label;
    VX_TRY(desktop->create_overlay_window(spec));
    (void)desktop->prepare_native_window(label);
  }
  return {};
}

Status show_overlay(commands::App& app, CaptureStates& capture_states, const commands::Window& window) {
  VX_ASSIGN_OR_RETURN(OverlayAdmission admission, reserve_overlay_window(app, capture_states));
  auto desktop = capture_states.capture_desktop;
  if (!desktop) return code_error("CAPTURE_NOT_CONFIGURED");
  (void)desktop->prepare_native_window(window.label);
  // The second argument is true for `overlay-0` alone, so it differs for just one window of a
  // capture.
  return desktop->show_window(window.label, window.label == "overlay-0");
}

}  // namespace vexlo::capture
