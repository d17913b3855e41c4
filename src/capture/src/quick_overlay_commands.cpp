// The quick-access page's commands: its payload, its actions, the opacity
// preview, and the geometry changes every one of which only the
// "quick-overlay" window may ask for.
#include <future>

#include "quick_overlay_internal.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/json.h"
#include "vexlo/core/localized.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::capture {
namespace {

using commands::App;
using commands::Mode;
using commands::Reply;
using commands::Window;

// The complete set of names run_action accepts. They are compared exactly, including case, so a
// new action must be added here before it can be run.
constexpr std::string_view kActions[] = {
    "screenshot",     "recognize",      "screenshotGroup",
    "recognizeGroup", "recordQuick",    "recordPresentation",
    "copyLast",       "settings",       "stitch",
    "gallery",        "clearTextGroup", "clearScreenshotGroup",
    "recordStop",     "recordPause"};

Status check_caller(const Window &window) {
  if (window.label != kQuickOverlayLabel)
    return commands::rejection(kInvalidQuickOverlayWindow);
  return {};
}

Reply layout_reply(const std::string &json) { return Reply::json_text(json); }

// Works out the layout from the button's stored place and the current monitors. It neither moves
// the window nor changes the state.
Result<QuickOverlayGeometry> geometry_at_button(CaptureState &state) {
  const QuickOverlayState q = copy_quick_overlay(state);
  return compute_quick_overlay_layout(platform::list_monitors(), q.x, q.y);
}

// Refuses a foreign window before the state is looked up. The shared pointer it returns keeps the
// state alive while the command works through a reference.
Result<std::shared_ptr<CaptureState>> checked(App &app, CaptureStates& capture_states, const Window &window) {
  VX_TRY(check_caller(window));
  auto state = quick_overlay_state(app, capture_states);
  if (!state)
    return make_error("QUICK_OVERLAY", "the capture state is not managed");
  return state;
}

// Read from the settings at each call, so a changed activation takes effect with the next command.
bool ctrl_hover(App &app, settings::SettingsStates& settings_states) {
  return current_settings(app, settings_states).quickOverlay.activation == "ctrlHover";
}

// Opens the panel around the button: the layout is computed and stored, then the window takes the
// panel's rectangle. The button's own x and y are not changed, because collapse uses them to put
// the window back.
Result<Reply> expand(App &app, settings::SettingsStates& settings_states, CaptureState &state) {
  const QuickOverlayState before = copy_quick_overlay(state);
  VX_ASSIGN_OR_RETURN(QuickOverlayGeometry g,
                      compute_quick_overlay_layout(platform::list_monitors(),
                                                   before.x, before.y));
  state.with_quick_overlay([&](QuickOverlayState &q) {
    q.scale = g.scale;
    q.origin_x = g.originX;
    q.origin_y = g.originY;
    q.arc_start = g.arcStart;
    q.arc_span = g.arcSpan;
    q.dock_edge = g.dockEdge;
    q.extend_right = g.extendRight;
    q.extend_down = g.extendDown;
    q.expanded = true;
  });
  Status moved = platform::move_quick_overlay_window(
      kQuickOverlayLabel, g.scale, {g.panel_x, g.panel_y}, before.x, before.y,
      true);
  // Undoes the opening when the window did not move: the expanded flag is cleared and the window
  // is sent back to the button's place. The result of that second move is ignored so that the
  // first error is the one reported.
  if (!moved.ok()) {
    state.with_quick_overlay([](QuickOverlayState &q) { q.expanded = false; });
    (void)platform::move_quick_overlay_window(kQuickOverlayLabel, g.scale, {},
                                              before.x, before.y, false);
    return moved.error();
  }
  // The open panel takes the pointer whatever the activation.
  if (ctrl_hover(app, settings_states))
    VX_TRY(platform::set_click_through(kQuickOverlayLabel, false));
  return layout_reply(write_quick_overlay_layout_json(g));
}

// The layout is computed afresh from the button's place rather than taken from the state, so a
// change of monitors while the panel was open is taken into account.
Result<Reply> collapse(App &app, settings::SettingsStates& settings_states, CaptureState &state) {
  const QuickOverlayState before = copy_quick_overlay(state);
  VX_ASSIGN_OR_RETURN(QuickOverlayGeometry g,
                      compute_quick_overlay_layout(platform::list_monitors(),
                                                   before.x, before.y));
  VX_TRY(platform::move_quick_overlay_window(kQuickOverlayLabel, g.scale, {},
                                             before.x, before.y, false));
  VX_TRY(move_collapsed(state, app, before.x, before.y, g, false));
  // Sets the value both ways, unlike expand, which touches click-through only for ctrlHover: the
  // closed button lets the pointer through with that activation and takes it with any other.
  VX_TRY(platform::set_click_through(kQuickOverlayLabel, ctrl_hover(app, settings_states)));
  return layout_reply(
      write_quick_overlay_layout_json(copy_quick_overlay(state)));
}

// Takes the window's actual position after a drag, turns it into the button's position, keeps that
// on a monitor, and then stores it. The overlay ends up collapsed even if it was dragged open.
Result<Reply> commit_position(App &app, settings::SettingsStates& settings_states, CaptureStates& capture_states, CaptureState &state) {
  VX_ASSIGN_OR_RETURN(auto at, platform::window_position(kQuickOverlayLabel));
  const QuickOverlayState q = copy_quick_overlay(state);
  std::pair<int, int> candidate = at;
  // An open panel's corner is not the button's corner, so the button is found from the layout
  // origin, its centre in unscaled units. With the window at 1000,500, scale 1.5 and origin
  // 100,80, b is 96, and the button is at 1000 + 150 - 48 = 1102 and 500 + 120 - 48 = 572.
  if (q.expanded) {
    VX_ASSIGN_OR_RETURN(double s, platform::window_scale(kQuickOverlayLabel));
    const int b = static_cast<int>(std::lround(64 * s));
    candidate = {
        at.first + static_cast<int>(std::lround(q.origin_x * s)) - b / 2,
        at.second + static_cast<int>(std::lround(q.origin_y * s)) - b / 2};
  }
  // One monitor list serves both the clamping and the layout, so the two cannot disagree if a
  // screen is plugged in or removed between them.
  const auto monitors = platform::list_monitors();
  const auto [x, y] = platform::clamp_quick_overlay_position(
      monitors, candidate.first, candidate.second);
  VX_ASSIGN_OR_RETURN(QuickOverlayGeometry g,
                      compute_quick_overlay_layout(monitors, x, y));
  VX_TRY(move_collapsed(state, app, x, y, g, false));
  if (ctrl_hover(app, settings_states))
    VX_TRY(platform::set_click_through(kQuickOverlayLabel, true));
  // No coordinates are passed here, so this must come after move_collapsed has been given the new
  // place.
  VX_TRY(persist_quick_overlay_position(app, settings_states, capture_states, true));
  return layout_reply(
      write_quick_overlay_layout_json(copy_quick_overlay(state)));
}

// Lays a second window over the button's place, at the collapsed size. It is positioned and themed
// first and shown last, so it does not appear in an old spot.
Status show_handoff(App &app, settings::SettingsStates& settings_states, CaptureStates& capture_states, CaptureState &state) {
  VX_ASSIGN_OR_RETURN(QuickOverlayGeometry g, geometry_at_button(state));
  // Built at setup; rebuilt here when something has closed it since.
  if (!platform::window_exists(kQuickOverlayHandoffLabel)) {
    auto desktop = capture_states.capture_desktop;
    if (!desktop)
      return make_error("WINDOW_NOT_FOUND",
                        "no window labelled quick-overlay-handoff");
    VX_TRY(desktop->ensure_quick_overlay_handoff_window());
  }
  const QuickOverlayState q = copy_quick_overlay(state);
  VX_TRY(platform::move_quick_overlay_window(kQuickOverlayHandoffLabel, g.scale,
                                             {}, q.x, q.y, false));
  // The window can outlive a change of theme, so the theme is sent each time. json::quote turns it
  // into a script string literal, and the optional call does nothing on a page that has not
  // defined the function yet. The result is ignored, as a wrong theme is no reason to withhold the
  // window.
  const settings::Settings s = current_settings(app, settings_states);
  (void)app.eval_script(kQuickOverlayHandoffLabel,
                        "window.__VEXLO_HANDOFF_THEME__?.(" +
                            json::quote(s.interfaceTheme) + ");");
  // Shown without activation, so the window in use keeps the keyboard focus.
  return platform::show_window_no_activate(kQuickOverlayHandoffLabel,
                                           s.quickOverlay.alwaysOnTop);
}

// The overlay is made opaque before the handoff window goes, so one of them covers the spot
// throughout. A handoff window that no longer exists is not an error.
Status hide_handoff() {
  VX_TRY(platform::set_window_opacity(kQuickOverlayLabel, 255));
  if (platform::window_exists(kQuickOverlayHandoffLabel))
    VX_TRY(platform::hide_window(kQuickOverlayHandoffLabel));
  return {};
}

// Waits on the blocking pool for the pointer's release; the move itself
// runs in the main loop.
Status drag_until_release(App &app) {
  auto released = std::make_shared<std::promise<Status>>();
  std::future<Status> result = released->get_future();
  // A promise accepts one value and throws on a second. The atomic exchange lets the first report
  // through and drops later ones, from whichever thread they come.
  auto sent = std::make_shared<std::atomic<bool>>(false);
  auto send = [released, sent](Status s) {
    if (!sent->exchange(true))
      released->set_value(std::move(s));
  };
  struct Guard {
    std::function<void(Status)> send;
    ~Guard() {
      send(make_error("DRAG_STOPPED", "the window move stopped unexpectedly"));
    }
  };
  auto guard = std::make_shared<Guard>(Guard{send});
  app.main_loop().post([guard, send] {
    Status started = platform::follow_pointer_move(
        kQuickOverlayLabel, [guard, send] { send(Status{}); });
    if (!started.ok())
      send(started);
  });
  guard.reset();
  return result.get();
}

// Answers even when parts are not set up: without a capture state the layout comes from a default
// QuickOverlayState, and without actions the video phase is "idle".
Result<Reply> payload(App &app, settings::SettingsStates& settings_states, CaptureStates& capture_states) {
  const settings::Settings s = current_settings(app, settings_states);
  auto state = quick_overlay_state(app, capture_states);
  const QuickOverlayState q =
      state ? copy_quick_overlay(*state) : QuickOverlayState{};
  auto actions = capture_states.quick_overlay_actions;
  const std::string phase = actions ? actions->video_phase(app) : "idle";
  json::Writer w;
  w.begin_object()
      .member("interfaceLanguage",
              language_code(resolve_interface_language(s.interfaceLanguage)))
      .member("interfaceTheme", s.interfaceTheme)
      .member("activation", s.quickOverlay.activation)
      .member("opacity", s.quickOverlay.opacity)
      .key("actions")
      .begin_array();
  for (const std::string &a : s.quickOverlay.actions)
    w.string(a);
  w.end_array().member("videoPhase", phase).key("layout");
  // The layout is ready-made JSON, so it is joined on as text behind the open "layout" key, and
  // the object's closing brace is added by hand. It must therefore stay the last member; anything
  // new belongs before that key.
  std::string text = w.take();
  text += write_quick_overlay_layout_json(q) + "}";
  return Reply::json_text(std::move(text));
}

// The name is checked first, so an unknown action gets the same answer whether or not the actions
// are available.
Status run_action(App &app, CaptureStates& capture_states, const std::string &action) {
  if (!is_quick_overlay_action(action))
    return commands::rejection("Unknown quick overlay action");
  auto actions = capture_states.quick_overlay_actions;
  if (!actions)
    return commands::rejection("the quick overlay's actions are not available");
  return actions->run(app, action);
}

// The value is a percentage with both ends allowed: 5 and 100 pass, 4 and 101 are refused. It goes
// to the page as an event and is not saved; the window's own opacity, which runs from 0 to 255, is
// not touched.
Status preview_opacity(App &app, std::uint8_t opacity) {
  if (opacity < 5 || opacity > 100)
    return commands::rejection(
        "Quick overlay opacity must be between 5 and 100");
  app.emit_to(kQuickOverlayLabel, "quick-overlay-opacity-preview",
              json::Value(opacity));
  return {};
}

} // namespace

bool is_quick_overlay_action(std::string_view action) {
  for (std::string_view a : kActions)
    if (a == action)
      return true;
  return false;
}

// The lambdas capture nothing: the states bound by table.with arrive as parameters, and each
// handler lists just those it uses. The names in args are the values the caller sends. A handler
// that must know its caller takes the Window and checks its label before doing anything else.
void register_quick_overlay_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, CaptureStates& capture_states) {
  auto rows = table.with(settings_states, capture_states);
  using commands::args;
  // Takes no Window, so this row and the next two do not restrict who calls them.
  rows.add("get_quick_overlay_payload", Mode::Main,
            [](App &app, settings::SettingsStates& settings_states, CaptureStates& capture_states) { return payload(app, settings_states, capture_states); });
  rows.add("run_quick_overlay_action", Mode::Main, args("action"),
            [](App &app, CaptureStates& capture_states, const std::string &action) {
              return run_action(app, capture_states, action);
            });
  rows.add("preview_quick_overlay_opacity", Mode::Main, args("opacity"),
            [](App &app, std::uint8_t opacity) {
              return preview_opacity(app, opacity);
            });
  // One command for both directions; the reply is the layout that results from either.
  rows.add("set_quick_overlay_expanded", Mode::Main, args("expanded"),
            [](App &app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const Window &window, bool expanded) -> Result<Reply> {
              VX_ASSIGN_OR_RETURN(auto state, checked(app, capture_states, window));
              return expanded ? expand(app, settings_states, *state) : collapse(app, settings_states, *state);
            });
  // Returns the layout that expand would compute at the same place, with the window and the state
  // left as they are.
  rows.add("prepare_quick_overlay_expansion", Mode::Main,
            [](App &app, CaptureStates& capture_states, const Window &window) -> Result<Reply> {
              VX_ASSIGN_OR_RETURN(auto state, checked(app, capture_states, window));
              VX_ASSIGN_OR_RETURN(QuickOverlayGeometry g,
                                  geometry_at_button(*state));
              return layout_reply(write_quick_overlay_layout_json(g));
            });
  // Meant to follow a drag: it reads where the window is now, so it takes no coordinates from the
  // page.
  rows.add("commit_quick_overlay_position", Mode::Main,
            [](App &app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const Window &window) -> Result<Reply> {
              VX_ASSIGN_OR_RETURN(auto state, checked(app, capture_states, window));
              return commit_position(app, settings_states, capture_states, *state);
            });
  rows.add("start_quick_overlay_drag", Mode::Blocking,
            [](App &app, const Window &window) -> Status {
              VX_TRY(check_caller(window));
              return drag_until_release(app);
            });
  rows.add("show_quick_overlay_resize_handoff", Mode::Main,
            [](App &app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const Window &window) -> Status {
              VX_ASSIGN_OR_RETURN(auto state, checked(app, capture_states, window));
              return show_handoff(app, settings_states, capture_states, *state);
            });
  // Needs neither settings nor capture state, so the caller check stands alone here instead of
  // going through checked.
  rows.add("hide_quick_overlay_resize_handoff", Mode::Main,
            [](const Window &window) -> Status {
              VX_TRY(check_caller(window));
              return hide_handoff();
            });
  // Hides by full transparency: the window keeps its place and still counts as shown. hide_handoff
  // sets 255 again, so a surface hidden here comes back when the handoff ends.
  rows.add("set_quick_overlay_resize_surface_hidden", Mode::Main,
            args("hidden"), [](const Window &window, bool hidden) -> Status {
              VX_TRY(check_caller(window));
              return platform::set_window_opacity(kQuickOverlayLabel,
                                                  hidden ? 0 : 255);
            });
}

} // namespace vexlo::capture
