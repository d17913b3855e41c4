// The teleprompter window's commands: show at the default place or the
// user's, hide, toggle, mouse pass-through, preparation for a capture, and
// the hand-driven move and resize. Every body runs on the main thread.
//
// A move or resize by hand runs in the event loop after the command has
// replied; the window is pulled back inside its monitor when the button
// comes up, where the user dropped it.
#include <memory>

#include "teleprompter_commands.h"
#include "teleprompter_windows.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/teleprompter/window_placement.h"
#include "teleprompter_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::teleprompter {
namespace {

using commands::App;
using commands::Mode;
using commands::Window;

// Wraps a text as a command rejection; the bodies below use it for failures that the page is to
// read.
Error refusal(std::string text) { return commands::rejection(std::move(text)); }

// Only the missing-monitor code gets a wording of its own; other platform errors keep their
// message but lose their code.
Error window_error(const Error& e) {
  if (e.code == platform::kNoMonitor) return refusal("teleprompter monitor is unavailable");
  return refusal(e.message);
}

// The area belongs to the monitor of the window named by label, so the caller picks the monitor by
// picking the window.
Result<WorkArea> work_area_of(std::string_view label) {
  auto area = platform::window_monitor_work_area(label);
  if (!area) return window_error(area.error());
  return WorkArea{area->left, area->top, area->right, area->bottom};
}

// An unreadable scale is no failure here: it becomes nullopt, which the placement functions
// accept.
std::optional<double> scale_of(std::string_view label) {
  auto s = platform::window_scale(label);
  if (!s) return std::nullopt;
  return *s;
}

// Sizes are capped before the cast to int: a width of 3000000000 is passed as 2147483647 and not
// as a negative number.
Status place(const WindowRect& r) {
  auto moved = platform::move_resize_window(kTeleprompterWindow, r.x, r.y,
                                            static_cast<int>(std::min<std::uint32_t>(r.width, INT32_MAX)),
                                            static_cast<int>(std::min<std::uint32_t>(r.height, INT32_MAX)));
  if (!moved) return window_error(moved.error());
  return {};
}

Status raise_topmost() {
  if (auto above = platform::set_keep_above(kTeleprompterWindow, true); !above) return window_error(above.error());
  return {};
}

TeleprompterWindows* windows_of(App&, TeleprompterStates& teleprompter_states) { return teleprompter_states.teleprompter_windows.get(); }

// Success means that the windows object is not null and the window is built, which lets show_body
// dereference windows_of without a check. It also puts an existing window back on top.
Status ensure(App& app, TeleprompterStates& teleprompter_states) {
  TeleprompterWindows* w = windows_of(app, teleprompter_states);
  if (!w) return refusal("the teleprompter window cannot be built");
  if (auto built = w->ensure_window(); !built) return refusal(built.error().message);
  return raise_topmost();
}

// Reads the window's present position and size, so it corrects whatever place the user or a
// monitor change left. It works on a hidden window too, as prepare_for_capture_body may need.
Status clamp_window() {
  VX_ASSIGN_OR_RETURN(WorkArea area, work_area_of(kTeleprompterWindow));
  auto position = platform::window_position(kTeleprompterWindow);
  if (!position) return window_error(position.error());
  auto size = platform::window_size(kTeleprompterWindow);
  if (!size) return window_error(size.error());
  // Negative sizes become 0 before the unsigned conversion, where -5 would otherwise turn into
  // 4294967291.
  const WindowRect current{position->first, position->second, static_cast<std::uint32_t>(std::max(size->first, 0)),
                           static_cast<std::uint32_t>(std::max(size->second, 0))};
  return place(clamp_teleprompter_rect(area, scale_of(kTeleprompterWindow), current));
}

// Picks the monitor by anchor window: the recording controls if they are visible, else the main
// window even if it is hidden, else the teleprompter itself. Area and scale are read from the same
// anchor so that they describe one monitor.
Status place_by_default() {
  std::string anchor = kTeleprompterWindow;
  if (platform::window_exists("recording-controls") && platform::window_visible("recording-controls"))
    anchor = "recording-controls";
  else if (platform::window_exists("main"))
    anchor = "main";
  VX_ASSIGN_OR_RETURN(WorkArea area, work_area_of(anchor));
  return place(default_teleprompter_placement(area, scale_of(anchor)));
}

// Placement comes before showing, so the window appears where it belongs instead of jumping there.
// Once moved_by_user is set, only the clamp runs and the default place is no longer used.
Status show_body(App& app, TeleprompterStates& teleprompter_states) {
  VX_TRY(ensure(app, teleprompter_states));
  if (windows_of(app, teleprompter_states)->moved_by_user.load()) VX_TRY(clamp_window());
  else VX_TRY(place_by_default());
  VX_TRY(raise_topmost());
  // Shown without activation, so the window the user is working in keeps the keyboard focus.
  if (auto shown = platform::show_window_no_activate(kTeleprompterWindow, true); !shown)
    return window_error(shown.error());
  // A failure here rejects the command although the window is already visible.
  return raise_topmost();
}

// A missing window counts as hidden: the call succeeds and builds nothing.
Status hide_body(App&) {
  if (!platform::window_exists(kTeleprompterWindow)) return {};
  if (auto hidden = platform::hide_window(kTeleprompterWindow); !hidden) return window_error(hidden.error());
  return {};
}

// A window that ensure has just built is hidden, so the first toggle shows it. The result is the
// new state, and a failed hide or show returns its error instead.
Result<bool> toggle_body(App& app, TeleprompterStates& teleprompter_states) {
  VX_TRY(ensure(app, teleprompter_states));
  if (platform::window_visible(kTeleprompterWindow)) {
    VX_TRY(hide_body(app));
    return false;
  }
  VX_TRY(show_body(app, teleprompter_states));
  return true;
}

Status interactive_body(App& app, TeleprompterStates& teleprompter_states, bool interactive) {
  VX_TRY(ensure(app, teleprompter_states));
  // The flag is inverted: interactive true turns click-through off, and false lets the mouse reach
  // what lies beneath.
  if (auto set = platform::set_click_through(kTeleprompterWindow, !interactive); !set) return window_error(set.error());
  return {};
}

// Leaves visibility alone: a hidden window stays hidden. It keeps the current place, clamped, and
// ends with click-through on.
Status prepare_for_capture_body(App& app, TeleprompterStates& teleprompter_states) {
  VX_TRY(ensure(app, teleprompter_states));
  VX_TRY(clamp_window());
  VX_TRY(raise_topmost());
  return interactive_body(app, teleprompter_states, false);
}

// Where the button comes up, the window is pulled back inside its monitor.
void clamp_after_release() { (void)clamp_window(); }

// The label check lets only the teleprompter's own page start the drag. The mark is set before the
// drag begins, so a show that comes during it already clamps instead of returning to the default
// place.
Status drag_body(App& app, TeleprompterStates& teleprompter_states, const Window& caller) {
  if (caller.label != kTeleprompterWindow) return refusal("only the recording teleprompter may use this drag route");
  if (TeleprompterWindows* w = windows_of(app, teleprompter_states)) w->moved_by_user = true;
  if (auto started = platform::follow_pointer_move(kTeleprompterWindow, &clamp_after_release); !started)
    return window_error(started.error());
  return {};
}

// The switch covers all eight directions; the final return only serves a value outside the
// enumeration.
platform::WindowEdge platform_edge(ResizeEdge e) {
  switch (e) {
    case ResizeEdge::North: return platform::WindowEdge::North;
    case ResizeEdge::South: return platform::WindowEdge::South;
    case ResizeEdge::East: return platform::WindowEdge::East;
    case ResizeEdge::West: return platform::WindowEdge::West;
    case ResizeEdge::NorthEast: return platform::WindowEdge::NorthEast;
    case ResizeEdge::NorthWest: return platform::WindowEdge::NorthWest;
    case ResizeEdge::SouthEast: return platform::WindowEdge::SouthEast;
    case ResizeEdge::SouthWest: return platform::WindowEdge::SouthWest;
  }
  return platform::WindowEdge::SouthEast;
}

Status resize_body(App& app, TeleprompterStates& teleprompter_states, const Window& caller, std::string direction) {
  if (caller.label != kTeleprompterWindow) return refusal("only the recording teleprompter may use this resize route");
  // Parsed before the mark is set, so an unknown direction does not count as a move by the user.
  // "South-East" and "south_east" both give SouthEast.
  const std::optional<ResizeEdge> edge = parse_resize_direction(direction);
  if (!edge) return refusal("invalid teleprompter resize direction");
  if (TeleprompterWindows* w = windows_of(app, teleprompter_states)) w->moved_by_user = true;
  const auto scale = scale_of(kTeleprompterWindow);
  // Uses the clamp's own minimum size, so the release does not enlarge what the drag allowed: at
  // scale 1.5 it is 720 by 270 physical pixels.
  const int min_w = static_cast<int>(std::min<std::uint32_t>(scaled(kMinWidth, scale), INT32_MAX));
  const int min_h = static_cast<int>(std::min<std::uint32_t>(scaled(kMinHeight, scale), INT32_MAX));
  if (auto started = platform::follow_pointer_resize(kTeleprompterWindow, platform_edge(*edge), min_w, min_h,
                                                     &clamp_after_release);
      !started)
    return window_error(started.error());
  return {};
}

// Unlike the teleprompter's drag it passes no release callback, so the preview is not clamped and
// stays where it was dropped.
Status camera_preview_drag_body(App& app, TeleprompterStates& teleprompter_states, const Window& caller) {
  if (caller.label != kCameraPreviewWindow) return refusal("only the recording camera preview may use this drag route");
  if (TeleprompterWindows* w = windows_of(app, teleprompter_states)) w->mark_camera_preview_moved();
  if (auto started = platform::follow_pointer_move(kCameraPreviewWindow, nullptr); !started)
    return refusal(started.error().message);
  return {};
}

}  // namespace

// Must match the definition in voice_model_commands.cpp, since no shared header declares it.
void register_voice_model_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states);

Result<bool> toggle_recording_teleprompter(App& app, TeleprompterStates& teleprompter_states) { return toggle_body(app, teleprompter_states); }

// A hidden teleprompter is left as it is: text that scrolled or sped up
// out of sight would meet the reader somewhere they did not leave it.
bool press_recording_teleprompter_action(App& app, std::string_view action) {
  // Checks without building, so a shortcut never creates the window.
  if (!platform::window_exists(kTeleprompterWindow) || !platform::window_visible(kTeleprompterWindow)) return false;
  // The action name is passed on unchecked; true means that the event was emitted, not that the
  // page acted on it.
  app.emit_to(kTeleprompterWindow, "teleprompter-shortcut-pressed", json::Value{{"action", std::string(action)}});
  return true;
}

// The drag and resize bodies receive the calling window from the table, not from a page argument,
// which is what their label checks rely on.
void register_teleprompter_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states, TeleprompterStates& teleprompter_states) {
  auto rows = table.with(safety_states, teleprompter_states);
  rows.add("show_recording_teleprompter", Mode::Main, &show_body);
  rows.add("hide_recording_teleprompter", Mode::Main, &hide_body);
  rows.add("toggle_recording_teleprompter", Mode::Main, &toggle_body);
  rows.add("set_recording_teleprompter_interactive", Mode::Main, commands::args("interactive"), &interactive_body);
  rows.add("prepare_recording_teleprompter_for_capture", Mode::Main, &prepare_for_capture_body);
  rows.add("start_recording_teleprompter_drag", Mode::Main, &drag_body);
  rows.add("start_recording_teleprompter_resize", Mode::Main, commands::args("direction"), &resize_body);
  rows.add("start_recording_camera_preview_drag", Mode::Main, &camera_preview_drag_body);
  register_voice_model_commands(table, safety_states);
}

}  // namespace vexlo::teleprompter
