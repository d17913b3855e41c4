// The quick-access window on the desktop: the refresh from the settings,
// and the stored geometry's moves between button and panel.
#include "quick_overlay_internal.h"

#include <chrono>
#include <thread>
#include <tuple>

#include "vexlo/capture/capture_state.h"
#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::capture {
namespace {

std::optional<platform::MonitorInfo> main_window_rect() {
  if (!platform::window_visible("main") || platform::window_minimized("main"))
    return std::nullopt;
  auto at = platform::window_position("main");
  auto size = platform::window_size("main");
  auto scale = platform::window_scale("main");
  if (!at || !size || !scale)
    return std::nullopt;
  platform::MonitorInfo r;
  r.x = at->first;
  r.y = at->second;
  r.width = size->first;
  r.height = size->second;
  r.scale = *scale;
  return r;
}

// Stores the collapsed geometry; true when the panel was open before.
bool store_collapsed(CaptureState &state, std::int32_t x, std::int32_t y,
                     const QuickOverlayGeometry &g) {
  return state.with_quick_overlay([&](QuickOverlayState &q) {
    const bool was_expanded = q.expanded;
    q.scale = g.scale;
    q.origin_x = q.origin_y = 32;
    q.arc_start = g.arcStart;
    q.arc_span = g.arcSpan;
    q.x = x;
    q.y = y;
    q.dock_edge = g.dockEdge;
    q.expanded = false;
    q.extend_right = g.extendRight;
    q.extend_down = g.extendDown;
    return was_expanded;
  });
}

// How long after a refresh has shown the quick-access window it is shown
// once more: a window manager may still stack a window that was being
// closed (a capture overlay, the main window) above it in that time.
constexpr auto kRevealDelay = std::chrono::milliseconds(220);

} // namespace

void reveal_quick_overlay_again(commands::App &app, settings::SettingsStates& settings_states, CaptureStates& capture_states, bool topmost) {
  auto state = quick_overlay_state(app, capture_states);
  if (!state || state->quick_overlay_hidden() ||
      !platform::window_exists(kQuickOverlayLabel) ||
      !current_settings(app, settings_states).quickOverlay.enabled)
    return;
  // The page redraws from the native state first, as at every refresh.
  (void)app.eval_script(kQuickOverlayLabel, "window.__VEXLO_QUICK_REFRESH__?.()");
  (void)platform::show_window_no_activate(kQuickOverlayLabel, topmost);
}

void spawn_quick_overlay_reveal(commands::App &app, settings::SettingsStates& settings_states, CaptureStates& capture_states, bool topmost) {
  auto state = quick_overlay_state(app, capture_states);
  if (!state)
    return;
  commands::App *handle = &app;
  settings::SettingsStates* settings = &settings_states;
  CaptureStates* captures = &capture_states;
  (void)state->quick_overlay_reveals().start([handle, settings, captures, topmost] {
    platform::set_current_thread_name("vexlo-quick-overlay-reveal");
    std::this_thread::sleep_for(kRevealDelay);
    handle->main_loop().post(
        [handle, settings, captures, topmost] { reveal_quick_overlay_again(*handle, *settings, *captures, topmost); });
  });
}

std::shared_ptr<CaptureState> quick_overlay_state(commands::App &, CaptureStates& capture_states) {
  return capture_states.capture;
}

QuickOverlayState copy_quick_overlay(CaptureState &state) {
  return state.with_quick_overlay([](QuickOverlayState &q) { return q; });
}

settings::Settings current_settings(commands::App &, settings::SettingsStates& settings_states) {
  auto s = settings_states.settings;
  return s ? s->snapshot() : settings::default_settings();
}

void tell_native_collapse(commands::App &app, const QuickOverlayState &state) {
  auto layout = json::parse_value(write_quick_overlay_layout_json(state));
  if (layout)
    app.emit_to(kQuickOverlayLabel, "quick-overlay-native-collapsed", *layout);
}

Status move_collapsed(CaptureState &state, commands::App &app, std::int32_t x,
                      std::int32_t y, const QuickOverlayGeometry &g,
                      bool tell_page) {
  const bool was_expanded = store_collapsed(state, x, y, g);
  if (was_expanded && tell_page)
    tell_native_collapse(app, copy_quick_overlay(state));
  return platform::move_quick_overlay_window(
      kQuickOverlayLabel, g.scale, {g.panel_x, g.panel_y}, x, y, false);
}

Status refresh_quick_overlay(commands::App &app, settings::SettingsStates& settings_states, CaptureStates& capture_states,
                             const settings::Settings &settings) {
  auto state = quick_overlay_state(app, capture_states);
  if (!state)
    return make_error("QUICK_OVERLAY", "the capture state is not managed");
  if (!platform::window_exists(kQuickOverlayLabel))
    return make_error("WINDOW_NOT_FOUND", "no window labelled quick-overlay");
  if (!settings.quickOverlay.enabled || state->quick_overlay_hidden()) {
    const bool was_expanded =
        state->with_quick_overlay([](QuickOverlayState &q) {
          const bool was = q.expanded;
          q.expanded = false;
          return was;
        });
    if (was_expanded)
      tell_native_collapse(app, copy_quick_overlay(*state));
    VX_TRY(platform::set_click_through(kQuickOverlayLabel, true));
    return platform::hide_window(kQuickOverlayLabel);
  }
  const auto monitors = platform::list_monitors();
  const auto [x, y] = choose_quick_overlay_anchor(settings.quickOverlay,
                                                  main_window_rect(), monitors);
  VX_ASSIGN_OR_RETURN(QuickOverlayGeometry g,
                      compute_quick_overlay_layout(monitors, x, y));
  VX_TRY(move_collapsed(*state, app, x, y, g, true));
  // "ctrlHover" lets the pointer through; Ctrl held over the button is
  // what opens it (the guard thread).
  VX_TRY(platform::set_click_through(
      kQuickOverlayLabel, settings.quickOverlay.activation == "ctrlHover"));
  (void)app.eval_script(kQuickOverlayLabel,
                        "window.__VEXLO_QUICK_REFRESH__?.()");
  VX_TRY(platform::show_window_no_activate(kQuickOverlayLabel,
                                           settings.quickOverlay.alwaysOnTop));
  // A window moved while hidden may be mapped again at the place it was
  // hidden from (the open ring's corner); shown, it takes the move.
  VX_TRY(platform::move_quick_overlay_window(kQuickOverlayLabel, g.scale, {}, x,
                                             y, false));
  // The late reveal runs even when the window is not up yet: it is the
  // second chance for a window the window system has not mapped.
  spawn_quick_overlay_reveal(app, settings_states, capture_states, settings.quickOverlay.alwaysOnTop);
  if (!platform::window_visible(kQuickOverlayLabel))
    return make_error("QUICK_OVERLAY",
                      "Windows did not reveal the quick overlay window");
  return {};
}

void quick_overlay_moved(commands::App &app, settings::SettingsStates& settings_states, CaptureStates& capture_states) {
  auto state = quick_overlay_state(app, capture_states);
  if (!state || copy_quick_overlay(*state).expanded ||
      !platform::window_exists(kQuickOverlayLabel))
    return;
  (void)persist_quick_overlay_position(app, settings_states, capture_states, false);
}

Status persist_quick_overlay_position(commands::App &app, settings::SettingsStates& settings_states, CaptureStates& capture_states, bool write_file) {
  auto state = quick_overlay_state(app, capture_states);
  auto settings_state = settings_states.settings;
  if (!state || !settings_state)
    return make_error("QUICK_OVERLAY",
                      "the quick overlay's states are not managed");
  // The open panel's corner is not the button's place: while expanded the
  // anchor the button had before it opened is the one kept.
  const QuickOverlayState held = copy_quick_overlay(*state);
  std::int32_t x = held.x, y = held.y;
  if (!held.expanded) {
    VX_ASSIGN_OR_RETURN(auto at, platform::window_position(kQuickOverlayLabel));
    std::tie(x, y) = platform::clamp_quick_overlay_position(
        platform::list_monitors(), at.first, at.second);
  }
  state->with_quick_overlay([&](QuickOverlayState &q) {
    q.x = x;
    q.y = y;
  });
  settings::SettingsChange change =
      [x, y](settings::Settings s) -> Result<settings::Settings> {
    s.quickOverlay.positionX = x;
    s.quickOverlay.positionY = y;
    return s;
  };
  return settings_state->writer(settings_state->documents, change,
                                write_file ? settings::PersistMode::Write
                                           : settings::PersistMode::MemoryOnly);
}

} // namespace vexlo::capture
