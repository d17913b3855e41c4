// One item of the screenshot group opened again as a one-frame capture,
// fitted into its monitor.
#include <algorithm>
#include <cmath>

#include "capture_session_internal.h"
#include "vexlo/capture/editor_monitor.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::capture {
namespace {

// Texts stand in the order Russian, Ukrainian, English; in(language) picks one when the message is
// needed.
constexpr LocalizedText kFinishCaptureFirst{"Сначала завершите текущий захват", "Спочатку завершіть поточне захоплення",
                                            "Finish the current capture first"};
constexpr LocalizedText kFullImage{"Всё изображение", "Усе зображення", "Full image"};

// Where the overlay window goes: x and y share the monitor's coordinate space, so they can be
// negative, while the sizes are whole pixels of that monitor.
struct FittedWindow {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// The item's picture scaled into 88 % x 84 % of the monitor (never below
// 5 %), at least 40 pixels short of its sides, centred.
FittedWindow fit_item_window(std::uint32_t iw, std::uint32_t ih, const platform::CaptureMonitor& m) {
  // Worked through for a 3840 x 2160 picture on a 1920 x 1080 monitor at 0,0: the box is 1690 x
  // 907, the height decides with s = 0.4199, the window becomes 1612 x 907 and lands at 154,86.
  // There is no upper limit of 1 on s, so a small picture is enlarged to fill the box.
  const double mw = std::max(m.width, 0), mh = std::max(m.height, 0);
  const double bw = std::round(mw * 0.88), bh = std::round(mh * 0.84);
  double s = std::min(bw / iw, bh / ih);
  if (std::isnan(s)) s = bw / iw;
  // With this floor a very long picture can outgrow the box: 30000 pixels high still asks for
  // 1500. The cut in side then shortens that one dimension, and the window no longer has the
  // picture's proportions.
  s = std::max(s, 0.05);
  // Clamping comes before the cast because converting a double outside the range of uint32_t is
  // undefined. The monitor limit is applied last and wins over the minimum of 1, so a monitor of
  // 40 pixels or less gives a side of 0.
  const auto side = [](double v, double limit) {
    const double fitted = std::clamp(std::round(v), 1.0, 4294967295.0);
    return static_cast<std::uint32_t>(std::min(fitted, std::max(limit - 40, 0.0)));
  };
  FittedWindow w;
  w.width = side(iw * s, mw);
  w.height = side(ih * s, mh);
  w.x = m.x + static_cast<std::int32_t>(std::max(mw - w.width, 0.0) / 2);
  w.y = m.y + static_cast<std::int32_t>(std::max(mh - w.height, 0.0) / 2);
  return w;
}

// The item and the overlay admission are obtained before begin_capture, so a failure in either
// leaves the capture state untouched. From there on each early return runs through the guards
// below.
Status open_group_item_once(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states, std::uint64_t item_id, CaptureState& state, CaptureDesktop& desktop) {
  auto services = capture_services(app, capture_states);
  VX_ASSIGN_OR_RETURN(GroupItemPicture item, services->take_screenshot_group_item(app, item_id));
  // Kept in a local until the function returns: while it lives, begin_overlay_update answers busy,
  // so no overlay update can start between here and the finished window.
  VX_ASSIGN_OR_RETURN(OverlayAdmission admission, reserve_overlay_window(app, capture_states));
  const settings::Settings settings = settings_snapshot(app, settings_states);
  const Language language = resolve_interface_language(settings.interfaceLanguage);
  // The session guard is created only after this succeeds. A refusal means another capture is
  // running, and that one must not be ended by this call's cleanup.
  if (!state.begin_capture()) return message_error(std::string(kFinishCaptureFirst.in(language)));
  SessionGuard guard(app, capture_states, CaptureMode::Screenshot);
  VX_TRY(reserve_capture_work(app, safety_states, state));
  state.set_group_item_marker(item_id);
  // A capture that did not open must not leave its item behind: the next
  // capture would otherwise replace that item.
  struct MarkerGuard {
    // Declared after the session guard, so it is destroyed before it: on failure the marker is
    // cleared first and the session is wound up afterwards.
    CaptureState& state;
    bool armed = true;
    ~MarkerGuard() {
      if (armed) state.set_group_item_marker(std::nullopt);
    }
  } marker{state};
  state.set_screenshot_modes(true, false);
  // The outer list is indexed by screen number. This capture has a single frame, number 0, hence
  // one inner list with one target.
  state.set_smart_targets({{SmartTarget{std::string(kFullImage.in(language)), 0, 0, 1, 1, 0, 0}}});
  VX_TRY(unanswered(hide_quick_overlay_for_capture(app, capture_states), language));

  VX_ASSIGN_OR_RETURN(const bool main_exists, desktop.window_exists("main"));
  if (!main_exists) return message_error("main window is unavailable");
  // A failed query counts as not visible; the window is then neither hidden below nor recorded as
  // hidden.
  const bool main_visible = desktop.window_visible("main").value_or(false);
  state.set_main_window_hidden(main_visible);

  // The editor opens on the main window's monitor, asked before it hides
  // (the primary when the window system cannot tell).
  const std::optional<MonitorArea> main_monitor = desktop.window_monitor("main");
  Result<platform::CaptureMonitor> monitor = state.with_screen(
      [&](std::unique_ptr<platform::ScreenCapture>& slot) -> Result<platform::CaptureMonitor> {
        auto screen = open_screen(slot);
        if (!screen) return message_error("no monitor is available");
        auto monitors = (*screen)->monitors();
        auto chosen = monitors ? editor_monitor(*monitors, main_monitor) : std::nullopt;
        if (!chosen) return message_error("no monitor is available");
        return *chosen;
      });
  // The monitor is settled before the main window hides, so a failure here returns with that
  // window still on screen.
  VX_TRY(monitor);
  if (main_visible) {
    (void)desktop.prepare_native_window("main");
    VX_TRY(desktop.hide_window("main"));
  }
  const FittedWindow fitted = fit_item_window(item.image.width, item.image.height, *monitor);

  // The width and height must be set before size() is asked for the buffer length. The picture
  // keeps its full resolution here; only the window takes the fitted size.
  auto frame = std::make_shared<SharedRgba>();
  frame->width = item.image.width;
  frame->height = item.image.height;
  frame->data = std::make_unique<std::uint8_t[]>(frame->size());
  std::copy(item.image.pixels.begin(), item.image.pixels.end(), frame->data.get());
  // Frames and admission are in place before the overlay window is prepared, because
  // get_overlay_payload refuses a window whose number has no frame.
  state.set_frames({CapturedFrame{std::move(frame), fitted.x, fitted.y, static_cast<float>(monitor->scale)}});
  // An occupied slot is an error and is left as it was. The new admission carries the generation
  // that came with the picture, together with the item's id.
  VX_TRY(state.with_screenshot_admission([&](std::optional<ScreenshotAdmission>& held) -> Status {
    if (held) return code_error(kCaptureAdmissionInvalid);
    held = ScreenshotAdmission{1, ScreenshotAdmissionMode{ScreenshotAdmissionMode::Kind::ReplaceItem, item.generation, item_id}};
    return {};
  }));
  VX_TRY(prepare_overlay_window(desktop, 0,
                                MonitorGeometry{fitted.x, fitted.y, fitted.width, fitted.height,
                                                static_cast<float>(monitor->scale)},
                                language, app, capture_states));
  (void)admission;
  // Both guards stay armed until the overlay window is prepared; disarming either earlier would
  // leave the marker or the session behind when that step fails.
  marker.armed = false;
  guard.disarm();
  return {};
}

}  // namespace

// Checks that capture is configured and holds both handles in locals for the whole call, since
// open_group_item_once works through plain references.
Status open_group_item_in_editor(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states, std::uint64_t item_id) {
  auto state = capture_states.capture;
  auto desktop = capture_states.capture_desktop;
  if (!state || !desktop) return code_error("CAPTURE_NOT_CONFIGURED");
  return open_group_item_once(app, settings_states, safety_states, capture_states, item_id, *state, *desktop);
}

}  // namespace vexlo::capture
