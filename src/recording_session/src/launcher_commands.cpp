// The presentation launcher's opening and its menus. The launcher is the
// control bar's window showing its launcher strip; its drop-down menus
// come up in a window of their own just above or below it, or inside the
// launcher, which then grows to the menu's height. Every window step runs
// on the main loop, where these commands run.
#include <algorithm>
#include <cmath>

#include "vexlo/capture/capture_desktop.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/recording_session/launcher_layout.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/recording_session/recording_actions.h"
#include "vexlo/recording_session/session_start.h"
#include "vexlo/recording_session/stopped_recording.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/core/error_text.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/recording_session/recording_session_states.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::recording_session {
namespace {

using commands::App;
using commands::Mode;
using commands::Window;

constexpr const char* kControls = "recording-controls";
constexpr const char* kMenuWindow = "recording-launcher-menu";

Error refused(std::string text) { return commands::rejection(std::move(text)); }

Error host_error(const Error& e) { return refused(text_of_error(e)); }

// The control bar's scale and outer corner.
struct Caller {
  double scale = 1.0;
  std::int32_t x = 0, y = 0;
};

Result<Caller> caller_geometry() {
  auto scale = platform::window_scale(kControls);
  if (!scale) return host_error(scale.error());
  auto position = platform::window_position(kControls);
  if (!position) return host_error(position.error());
  // The toolkit's scale is a positive whole number; anything else counts as 1.
  const double s = *scale > 0 && std::isfinite(*scale) ? *scale : 1.0;
  return Caller{s, position->first, position->second};
}

Result<WorkEdges> work_edges(const char* unavailable) {
  auto area = platform::window_monitor_work_area(kControls);
  if (!area) return area.error().code == platform::kNoMonitor ? refused(unavailable) : host_error(area.error());
  return WorkEdges{area->left, area->top, area->right, area->bottom};
}

Status place(const char* label, const ChromeRect& r) {
  auto moved = platform::move_resize_window(label, r.x, r.y, static_cast<int>(std::min<std::uint32_t>(r.width, INT32_MAX)),
                                            static_cast<int>(std::min<std::uint32_t>(r.height, INT32_MAX)));
  if (!moved) return host_error(moved.error());
  auto above = platform::set_keep_above(label, true);
  if (!above) return host_error(above.error());
  return {};
}

// What the menu window's page is told: the menu, its look and the current
// choices. The direction stays here.
struct MenuPayload {
  std::string menu, direction, theme, language, selectedSource, selectedMicrophone, selectedCamera;
  std::uint32_t countdown = 0;
};

// Taken by the table like every record argument, in its object or its
// positional form, so a malformed payload gets the argument's refusal.
Status read_json(const json::Node& node, MenuPayload& p) {
  return json::RecordReader("PresentationLauncherMenuPayload")
      .required("menu", p.menu)
      .required("direction", p.direction)
      .required("theme", p.theme)
      .required("language", p.language)
      .required("selectedSource", p.selectedSource)
      .required("selectedMicrophone", p.selectedMicrophone)
      .required("selectedCamera", p.selectedCamera)
      .required("countdown", p.countdown)
      .read(node);
}

// The script that hands the page its menu once the page's entry exists
// (it waits up to 120 frames of 16 ms for it).
std::string menu_script(const MenuPayload& p) {
  json::Value menu = json::Value::object();
  menu["menu"] = p.menu;
  menu["theme"] = p.theme == "dark" ? "dark" : "light";
  menu["language"] = p.language == "uk" || p.language == "en" ? p.language : "ru";
  menu["selectedSource"] = p.selectedSource;
  menu["selectedMicrophone"] = p.selectedMicrophone;
  menu["selectedCamera"] = p.selectedCamera;
  menu["countdown"] = p.countdown;
  // Escaped for a script: no "</script>" or line separators can end it early.
  const std::string text = menu.dump(-1, ' ', true);
  return "void (async()=>{ for(let i=0;i<120&&typeof window.__VEXLO_PRESENTATION_MENU__!=='function';i++) await new "
         "Promise(r=>setTimeout(r,16)); await window.__VEXLO_PRESENTATION_MENU__(" +
         text + "); })();";
}

Status show_menu_window(App& app, RecordingSessionStates& recording_states, const Window& window, const MenuPayload& p) {
  if (window.label != kControls) return refused("only recording controls may open the presentation menu");
  auto windows = recording_windows(app, recording_states);
  if (!windows) return refused("the launcher menu cannot be built");
  if (Status built = windows->ensure_launcher_menu(); !built) return host_error(built.error());
  const auto height = menu_window_height(p.menu);
  if (!height) return refused("invalid presentation launcher menu");
  VX_ASSIGN_OR_RETURN(const Caller c, caller_geometry());
  VX_ASSIGN_OR_RETURN(const WorkEdges work, work_edges("presentation menu work area is unavailable"));
  const ChromeRect rect = menu_window_rect(c.x, c.y, c.scale, *height, p.direction, work);
  // The page has its content before the window moves or shows.
  if (Status evaluated = app.eval_script(kMenuWindow, menu_script(p)); !evaluated) return host_error(evaluated.error());
  VX_TRY(place(kMenuWindow, rect));
  // The menu is chosen from by keyboard too: it takes the focus, and gives
  // it up (closing itself) when the user turns elsewhere.
  if (Status s = platform::set_accept_focus(kMenuWindow, true); !s) return host_error(s.error());
  if (Status s = platform::present_window(kMenuWindow); !s) return host_error(s.error());
  if (Status s = platform::set_keep_above(kMenuWindow, true); !s) return host_error(s.error());
  return {};
}

Status hide_menu_window() {
  if (!platform::window_exists(kMenuWindow)) return {};
  auto hidden = platform::hide_window(kMenuWindow);
  return hidden ? Status{} : Status(host_error(hidden.error()));
}

Result<std::string> resolve_direction(const Window& window, const std::string& menu) {
  if (window.label != kControls) return refused("only recording controls may resolve the launcher menu");
  const auto height = grown_launcher_height(menu);
  if (!height) return refused("invalid launcher menu");
  VX_ASSIGN_OR_RETURN(const Caller c, caller_geometry());
  VX_ASSIGN_OR_RETURN(const WorkEdges work, work_edges("recording launcher monitor is unavailable"));
  return menu_direction(c.y, physical(*height, c.scale), work);
}

Result<std::string> set_menu_open(const Window& window, const std::optional<std::string>& menu,
                                  const std::optional<std::string>& direction) {
  if (window.label != kControls) return refused("only recording controls may resize the launcher menu");
  const auto height = menu ? grown_launcher_height(*menu) : std::optional<std::uint32_t>(kLauncherHeight);
  if (!height) return refused("invalid launcher menu");
  VX_ASSIGN_OR_RETURN(const Caller c, caller_geometry());
  auto size = platform::window_size(kControls);
  if (!size) return host_error(size.error());
  VX_ASSIGN_OR_RETURN(const WorkEdges work, work_edges("recording launcher monitor is unavailable"));
  const LauncherGrowth grown = launcher_growth(c.x, c.y, static_cast<std::uint32_t>(std::max(size->second, 0)),
                                               c.scale, *height, menu.has_value(), direction, work);
  VX_TRY(place(kControls, grown.rect));
  return grown.direction;
}

}  // namespace

Status open_presentation_recording_launcher(App& app, settings::SettingsStates& settings_states, RecordingSessionStates& recording_states) {
  if (auto state = recording_states.video_recording) {
    if (Status finished = ensure_previous_recording_finished(*state, interface_language(settings_states)); !finished)
      return refused(finished.error().message);
  }
  auto windows = recording_windows(app, recording_states);
  if (!windows) return refused("Native recording controls missing");
  settings::VideoSettings video = settings::default_settings().video;
  if (auto settings_state = settings_states.settings) video = settings_state->snapshot().video;
  json::Value request = json::Value::object();
  request["microphone"] = video.captureMicrophone;
  request["countdownSeconds"] = video.countdownSeconds;
  request["microphoneDeviceId"] = video.microphoneDeviceId;
  request["cameraDeviceId"] = video.cameraDeviceId;
  return windows->open_launcher(request);
}

void register_launcher_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states) {
  auto rows = table.with(settings_states, capture_states, recording_states);
  rows.add("begin_presentation_recording", Mode::Main, [](App& app, settings::SettingsStates& settings_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states) -> Status {
    Status opened = open_presentation_recording_launcher(app, settings_states, recording_states);
    if (!opened) {
      if (auto desktop = capture_states.capture_desktop)
        desktop->show_failure(commands::rejection_text(opened.error()), false);
    }
    return opened;
  });
  rows.add("show_presentation_launcher_menu_window", Mode::Main, commands::args("payload"),
            [](App& app, RecordingSessionStates& recording_states, const Window& window, const MenuPayload& payload) {
              return show_menu_window(app, recording_states, window, payload);
            });
  rows.add("hide_presentation_launcher_menu_window", Mode::Main, [](App&) { return hide_menu_window(); });
  rows.add("resolve_presentation_launcher_menu_direction", Mode::Main, commands::args("menu"),
            [](App&, const Window& window, const std::string& menu) { return resolve_direction(window, menu); });
  rows.add("set_presentation_launcher_menu_open", Mode::Main, commands::args("menu", "direction"),
            [](App&, const Window& window, const std::optional<std::string>& menu,
               const std::optional<std::string>& direction) { return set_menu_open(window, menu, direction); });
  register_launcher_handoff_commands(table, recording_states);
}

}  // namespace vexlo::recording_session
