// The launcher's resize hand-off: while the launcher window changes size, a
// second window at its place paints a copy of the strip. The launcher page
// drives it: show (the copy painted, not yet seen), hide the launcher (the
// copy replaces it), resize, show the launcher again, end.
//
// The surface that becomes visible is always made visible before the other
// is made invisible, so at no moment is neither on screen. With a
// compositing manager that is the windows' opacity; without one opacity
// does nothing, and the windows are swapped by mapping and unmapping in the
// same order.
#include <cmath>
#include <limits>

#include "vexlo/platform/window_chrome.h"
#include "vexlo/platform/window_sync.h"
#include "vexlo/recording_session/launcher_layout.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/core/error_text.h"
#include "vexlo/recording_session/recording_session_states.h"

namespace vexlo::recording_session {

// What an unmapping swap took away, so that the end of the hand-off gives
// back exactly that. Main loop only.
struct LauncherHandoffState {
  bool controls_unmapped = false;
  bool controls_had_focus = false;
};

namespace {

using commands::App;
using commands::Mode;
using commands::Window;

constexpr const char* kControls = "recording-controls";
constexpr const char* kHandoff = "recording-launcher-handoff";

// Built by the first hand-off. Its member is written and read only here, by
// the hand-off's commands, which all run on the main loop.
std::shared_ptr<LauncherHandoffState> handoff_state(App&, RecordingSessionStates& recording_states) {
  if (!recording_states.launcher_handoff) recording_states.launcher_handoff = std::make_shared<LauncherHandoffState>();
  return recording_states.launcher_handoff;
}

Error refused(std::string text) { return commands::rejection(std::move(text)); }
Error host_error(const Error& e) { return refused(text_of_error(e)); }
Status host(Status s) { return s ? s : Status(host_error(s.error())); }

std::int32_t saturating_add(std::int32_t a, std::int64_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

std::string handoff_script(const std::string& markup, const std::string& theme, const std::string& token) {
  json::Value handoff = json::Value::object();
  handoff["markup"] = markup;
  handoff["theme"] = theme == "dark" ? "dark" : "light";
  handoff["token"] = token;
  // Escaped for a script: no "</script>" or line separators can end it early.
  const std::string text = handoff.dump(-1, ' ', true);
  return "void (async () => { for (let i = 0; i < 120 && typeof window.__VEXLO_RECORDING_LAUNCHER_HANDOFF__ !== "
         "'function'; i += 1) await new Promise(resolve => setTimeout(resolve, 16)); if (typeof "
         "window.__VEXLO_RECORDING_LAUNCHER_HANDOFF__ !== 'function') throw new Error('recording launcher handoff "
         "bridge is unavailable'); await window.__VEXLO_RECORDING_LAUNCHER_HANDOFF__(" +
         text + "); })();";
}

// Makes a surface seen: opaque, and mapped when nothing composites.
Status reveal(const char* label, bool composited) {
  VX_TRY(host(platform::set_window_opacity(label, 255)));
  if (composited || platform::window_visible(label)) return {};
  return host(platform::show_window_no_activate(label, true));
}

Status reveal_controls(App& app, RecordingSessionStates& recording_states, bool composited) {
  VX_TRY(reveal(kControls, composited));
  auto state = handoff_state(app, recording_states);
  if (state->controls_unmapped && state->controls_had_focus) VX_TRY(host(platform::present_window(kControls)));
  state->controls_unmapped = false;
  return {};
}

// Makes a surface unseen: transparent, and unmapped when nothing composites.
Status conceal(const char* label, bool composited) {
  VX_TRY(host(platform::set_window_opacity(label, 0)));
  if (composited || !platform::window_visible(label)) return {};
  return host(platform::hide_window(label));
}

Status conceal_controls(App& app, RecordingSessionStates& recording_states, bool composited) {
  auto state = handoff_state(app, recording_states);
  const bool mapped = platform::window_visible(kControls);
  const bool focused = platform::window_has_focus(kControls);
  VX_TRY(conceal(kControls, composited));
  if (!composited && mapped) {
    state->controls_unmapped = true;
    state->controls_had_focus = focused;
  }
  return {};
}

Status show_handoff(App& app, RecordingSessionStates& recording_states, const Window& window, const std::string& markup, const std::string& theme, const std::string& direction, const std::string& token) {
  if (window.label != kControls) return refused("only recording controls may hand off launcher paint");
  auto windows = recording_windows(app, recording_states);
  if (!windows) return refused("the launcher hand-off surface cannot be built");
  VX_TRY(host(windows->ensure_launcher_handoff()));
  auto scale = platform::window_scale(kControls);
  if (!scale) return host_error(scale.error());
  auto position = platform::window_position(kControls);
  if (!position) return host_error(position.error());
  auto size = platform::window_size(kControls);
  if (!size) return host_error(size.error());
  const double s = *scale > 0 && std::isfinite(*scale) ? *scale : 1.0;
  const std::uint32_t width = physical(kLauncherWidth, s), height = physical(kLauncherHeight, s);
  const std::int32_t x = position->first;
  std::int32_t y = position->second;
  // A launcher growing upward keeps its bottom edge: the copy of the strip
  // sits at the bottom of the current window.
  const std::int64_t current = size->second;
  if (direction == "up" && current >= static_cast<std::int64_t>(height)) y = saturating_add(y, current - height);
  VX_TRY(host(app.eval_script(kHandoff, handoff_script(markup, theme, token))));
  VX_TRY(host(platform::move_resize_window(kHandoff, x, y, static_cast<int>(std::min<std::uint32_t>(width, INT32_MAX)),
                                           static_cast<int>(std::min<std::uint32_t>(height, INT32_MAX)))));
  VX_TRY(host(platform::set_window_opacity(kHandoff, 0)));
  // Without a compositing manager a mapped window is a seen one: the copy
  // stays unmapped until it replaces the launcher.
  if (platform::window_system_composited()) VX_TRY(host(platform::show_window_no_activate(kHandoff, true)));
  return host(platform::set_keep_above(kHandoff, true));
}

Status set_surface_hidden(App& app, RecordingSessionStates& recording_states, const Window& window, bool hidden) {
  if (window.label != kControls) return refused("only recording controls may hide launcher paint");
  if (!platform::window_exists(kHandoff)) return refused("recording launcher handoff is unavailable");
  const bool composited = platform::window_system_composited();
  if (hidden) {
    VX_TRY(reveal(kHandoff, composited));
    VX_TRY(conceal_controls(app, recording_states, composited));
  } else {
    VX_TRY(reveal_controls(app, recording_states, composited));
    VX_TRY(conceal(kHandoff, composited));
  }
  // The swap is on screen before the page goes on (its result is not ours
  // to act on).
  (void)platform::sync_window_system();
  return {};
}

Status hide_handoff(App& app, RecordingSessionStates& recording_states, const Window& window) {
  if (window.label != kControls) return refused("only recording controls may finish launcher handoff");
  const bool composited = platform::window_system_composited();
  // The launcher comes back whatever happened before; it is mapped again
  // only when the hand-off took it away.
  VX_TRY(host(platform::set_window_opacity(kControls, 255)));
  if (handoff_state(app, recording_states)->controls_unmapped) VX_TRY(reveal_controls(app, recording_states, composited));
  if (!platform::window_exists(kHandoff)) return {};
  VX_TRY(host(platform::set_window_opacity(kHandoff, 0)));
  if (!platform::window_visible(kHandoff)) return {};
  return host(platform::hide_window(kHandoff));
}

}  // namespace

void register_launcher_handoff_commands(commands::CommandTable& table, RecordingSessionStates& recording_states) {
  auto rows = table.with(recording_states);
  rows.add("show_presentation_launcher_resize_handoff", Mode::Main,
            commands::args("markup", "theme", "direction", "token"),
            [](App& app, RecordingSessionStates& recording_states, const Window& window, const std::string& markup, const std::string& theme,
               const std::string& direction,
               const std::string& token) { return show_handoff(app, recording_states, window, markup, theme, direction, token); });
  rows.add("set_presentation_launcher_resize_surface_hidden", Mode::Main, commands::args("hidden"),
            [](App& app, RecordingSessionStates& recording_states, const Window& window, bool hidden) { return set_surface_hidden(app, recording_states, window, hidden); });
  rows.add("hide_presentation_launcher_resize_handoff", Mode::Main,
            [](App& app, RecordingSessionStates& recording_states, const Window& window) { return hide_handoff(app, recording_states, window); });
}

}  // namespace vexlo::recording_session
