// The presentation launcher's start. A choice that passes the checks is
// saved before its source is looked up: a screen or window that has gone
// since the launcher listed it does not cost the person the microphone,
// countdown and devices they just picked.
#include <unistd.h>

#include <charconv>

#include "vexlo/capture/capture_session.h"
#include "vexlo/core/error_text.h"
#include "vexlo/core/text.h"
#include "vexlo/platform/screen_capture.h"
#include "vexlo/recording_session/recording_actions.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/recording_session/session_start.h"
#include "vexlo/recording_session/stopped_recording.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/recording_session/recording_session_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "vexlo/capture/capture_states.h"

namespace vexlo::recording_session {
namespace {

// Refusals raised through this helper share one code, so a caller can tell them apart only by
// their text.
Error launcher_refused(std::string text) { return make_error("PRESENTATION_LAUNCHER", std::move(text)); }

// The limit counts bytes, not characters. An empty id passes, so a choice without a device is not
// refused here; an embedded NUL is refused.
bool device_id_ok(const std::string& id) { return id.size() <= 2048 && id.find('\0') == std::string::npos; }

// Accepts only a whole unsigned number. from_chars takes no sign, blank or "0x" prefix for this
// type, and the end check refuses trailing text: "12a" parses 12, stops at the "a" and gives
// nullopt. A value beyond 64 bits sets ec and is refused too.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t v = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The monitors, or the reason they could not be read, as its own text.
Result<std::vector<ChromeMonitor>> monitor_list(commands::App& app, RecordingSessionStates& recording_states) {
  // Having no windows service is not an error here but an empty list. screen_region then refuses
  // every index, while window_region still returns its region without a matched monitor.
  auto windows = recording_windows(app, recording_states);
  if (!windows) return std::vector<ChromeMonitor>{};
  auto listed = windows->listed_monitors();
  if (!listed.ok()) return launcher_refused(text_of_error(listed.error()));
  return listed;
}

// Rounds an odd size down to an even one, 641 to 640, and turns anything below 3, zero and
// negatives included, into 2. The result is therefore never zero.
std::uint32_t even(std::int64_t v) { return v < 3 ? 2 : static_cast<std::uint32_t>(v & ~std::int64_t{1}); }

Result<RecordingRegion> screen_region(commands::App& app, RecordingSessionStates& recording_states, std::string_view rest) {
  auto index = decimal(rest);
  if (!index) return launcher_refused("Invalid display source");
  // The number in the source is a position in the list as read now, so it is checked against the
  // fresh size before use.
  VX_ASSIGN_OR_RETURN(const std::vector<ChromeMonitor> monitors, monitor_list(app, recording_states));
  if (*index >= monitors.size()) return launcher_refused("The selected display is no longer available");
  const ChromeMonitor& m = monitors[*index];
  RecordingRegion r;
  r.screenNumber = static_cast<std::uint32_t>(*index);
  r.x = m.x;
  r.y = m.y;
  // Clearing the lowest bit makes the size even: 1367 becomes 1366. The origin stays, so at most
  // the last column and the last row are left out.
  r.width = m.width & ~1u;
  r.height = m.height & ~1u;
  r.scaleFactor = static_cast<float>(m.scale);
  return r;
}

Result<RecordingRegion> window_region(commands::App& app, RecordingSessionStates& recording_states, std::string_view rest) {
  auto handle = decimal(rest);
  if (!handle) return launcher_refused("Invalid window source");
  // Stays empty when the capture cannot be opened, when the listing fails, or when the window no
  // longer meets the conditions. All three are reported as an unavailable window. A match must be
  // visible, titled, at least 64 by 48 and owned by another process.
  std::optional<platform::WindowRect> rect;
  if (auto capture = platform::open_screen_capture(); capture.ok())
    if (auto listed = (*capture)->windows(); listed.ok())
      for (const platform::DesktopWindow& w : *listed)
        if (w.id == *handle && w.visible && !w.minimised && !w.tool_window && !w.no_activate &&
            w.pid != static_cast<std::uint32_t>(getpid()) && !trim_unicode_whitespace(w.title).empty() &&
            w.rect.width() >= 64 && w.rect.height() >= 48)
          rect = w.rect;
  if (!rect) return launcher_refused("The selected window is no longer available");
  RecordingRegion r;
  r.window = true;
  r.window_id = *handle;
  r.x = rect->left;
  r.y = rect->top;
  r.width = even(rect->width());
  r.height = even(rect->height());
  // The window belongs to the monitor that holds its centre. With left 1800 and width 400, cx is
  // 2000, so a monitor spanning 1920 to 3840 is chosen although the window begins on its
  // neighbour. The upper bounds are exclusive, so a centre on a shared edge matches one side only.
  const std::int64_t cx = rect->left + rect->width() / 2, cy = rect->top + rect->height() / 2;
  VX_ASSIGN_OR_RETURN(const std::vector<ChromeMonitor> monitors, monitor_list(app, recording_states));
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const ChromeMonitor& m = monitors[i];
    if (m.x <= cx && cx < std::int64_t{m.x} + m.width && m.y <= cy && cy < std::int64_t{m.y} + m.height) {
      r.screenNumber = static_cast<std::uint32_t>(i);
      r.scaleFactor = static_cast<float>(m.scale);
      return r;
    }
  }
  // A centre outside every monitor is no refusal: the region keeps its position and size, and its
  // screen number and scale stay at their defaults.
  return r;
}

}  // namespace

// The microphone, countdown and camera are not handed to the start as arguments.
// start_recording_for_region reads them from a settings snapshot, so the save has to come before
// it.
Status start_presentation_from_launcher(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, capture::CaptureStates& capture_states, RecordingSessionStates& recording_states, const LauncherChoice& choice) {
  auto state = recording_states.video_recording;
  // A recording still being finished (or whose clean-up was never
  // confirmed) is named as such, before anything of the choice is read.
  if (state)
    if (Status finished = ensure_previous_recording_finished(*state, interface_language(settings_states));
        !finished.ok())
      return launcher_refused(finished.error().message);
  const std::string& source = choice.source;
  // Both prefixes are seven characters long, which keeps substr(7) below in range. A bare
  // "screen:" passes this test and is refused later, when decimal gets empty text.
  const bool valid_source =
      source == "area" || (source.size() >= 7 && (source.starts_with("window:") || source.starts_with("screen:")));
  const std::uint8_t countdown = choice.countdownSeconds;
  if (!valid_source || !(countdown == 0 || countdown == 3 || countdown == 5 || countdown == 10) ||
      !device_id_ok(choice.microphoneDeviceId) || !device_id_ok(choice.cameraDeviceId))
    return launcher_refused("Invalid presentation recording setup");

  if (auto settings_state = settings_states.settings) {
    // Editing a snapshot keeps the settings the launcher does not offer. If the save fails, the
    // start ends here with the controls still showing.
    settings::Settings next = settings_state->snapshot();
    next.video.captureMicrophone = choice.microphone;
    next.video.countdownSeconds = countdown;
    next.video.microphoneDeviceId = choice.microphoneDeviceId;
    next.video.cameraDeviceId = choice.cameraDeviceId;
    VX_TRY(settings::save_settings(*settings_state, next));
  }

  auto windows = recording_windows(app, recording_states);
  if (source == "area") {
    if (windows) windows->hide_controls();
    return capture::begin_capture_overlays(app, settings_states, safety_states, capture_states, capture::CaptureMode::VideoSelection, true);
  }
  if (!state || state->active_handles()) return launcher_refused("a video recording worker is already active");
  const std::string_view rest = std::string_view(source).substr(7);
  VX_ASSIGN_OR_RETURN(const RecordingRegion region, source.starts_with("screen:")
                                                        ? screen_region(app, recording_states, rest)
                                                        : window_region(app, recording_states, rest));
  // The controls are hidden only once the region is known, so a vanished display or window leaves
  // them on the screen.
  if (windows) windows->hide_controls();
  {
    // The lock covers just the change to the runtime and is released before the start receives the
    // same state.
    std::lock_guard lock(state->runtime_lock);
    VX_TRY(begin_quick_recording_operation(state->runtime, RecordingMode::Presentation));
  }
  VX_TRY(start_recording_for_region(app, settings_states, safety_states, capture_states, recording_states, region));
  return {};
}

}  // namespace vexlo::recording_session
